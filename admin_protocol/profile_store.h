// SQLite storage behind admin_protocol and ostrel-profiles. Not part of the library's interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin_protocol/admin_protocol.h"

struct sqlite3;

namespace ostrel::profiles {

// $OSTREL_PROFILE_DB, or /var/lib/ostrel/profiles.db.
std::string databasePath();

struct StoredValue {
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::wstring name;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> data;
};

class ProfileStore {
  public:
    explicit ProfileStore(std::string path);
    ~ProfileStore();
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    // Opens the file (creating it and its tables when the folder exists and is writable,
    // read-only otherwise). Statuses are admin_status values.
    int open();
    bool isOpen() const { return db_ != nullptr; }

    int isActive(bool& active);
    int setActive(bool active);
    int getFlags(const std::wstring& key, std::uint32_t& flags);
    int setFlags(const std::wstring& key, std::uint32_t flags);
    int hasValue(const std::wstring& key, std::int32_t id, bool& exists);
    int getValue(const std::wstring& key, std::int32_t id, StoredValue& value);
    int setValue(const std::wstring& key, const StoredValue& value);
    int listValues(const std::wstring& key, std::vector<StoredValue>& values);

    const std::string& path() const { return path_; }

  private:
    int close();

    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace ostrel::profiles
