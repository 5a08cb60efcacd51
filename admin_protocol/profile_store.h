// SQLite storage behind admin_protocol and ostrel-profiles. Not part of the library's interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin_protocol/admin_protocol.h"
#include "admin_protocol/profile_objects.h"

struct sqlite3;

namespace ostrel::profiles {

// $OSTREL_PROFILE_DB, or /var/lib/ostrel/profiles.db.
std::string databasePath();

// A status in words for people ("the file is damaged"); "status N" for an unknown one.
std::string describeStatus(int status);

struct StoredValue {
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::wstring name;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> data;
};

enum class OpenMode {
    CreateIfMissing,   // the writers: a missing file in an existing folder is made
    ExistingReadOnly,  // readers that must not leave a database behind: missing is
                       // ADMIN_NO_DATABASE
};

class ProfileStore {
  public:
    explicit ProfileStore(std::string path);
    ~ProfileStore();
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    // Opens the file (creating it and its tables when the folder exists and is writable,
    // read-only otherwise). Statuses are admin_status values.
    int open(OpenMode mode = OpenMode::CreateIfMissing);
    bool isOpen() const { return db_ != nullptr; }

    int isActive(bool& active);
    int setActive(bool active);
    int getFlags(const std::wstring& key, std::uint32_t& flags);
    int setFlags(const std::wstring& key, std::uint32_t flags);
    int hasValue(const std::wstring& key, std::int32_t id, bool& exists);
    int getValue(const std::wstring& key, std::int32_t id, StoredValue& value);
    int setValue(const std::wstring& key, const StoredValue& value);
    int listValues(const std::wstring& key, std::vector<StoredValue>& values);
    // Every object that has flags or a value, described and in sortObjects' order.
    int listObjects(std::vector<ProfileObject>& objects);

    const std::string& path() const { return path_; }

  private:
    int close();
    int hasTable(const char* name, bool& exists);

    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace ostrel::profiles
