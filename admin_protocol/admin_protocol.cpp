// The shared library's connection object: the six operations over the SQLite store.
#include "admin_protocol/admin_protocol.h"

#include <memory>
#include <mutex>

#include "admin_protocol/profile_store.h"

namespace {

using ostrel::profiles::ProfileStore;
using ostrel::profiles::StoredValue;

// Each operation forwards to the one ProfileStore opened at databasePath(); until open() succeeds
// the store answers every other call with ADMIN_NOT_OPEN.
class SqliteProtocol final : public admin_protocol {
  public:
    SqliteProtocol() : store_(ostrel::profiles::databasePath()) {}

    int open() override { return store_.open(); }
    int isActive(bool& active) override { return store_.isActive(active); }
    int getFlags(const std::wstring& key, std::uint32_t& flags) override {
        return store_.getFlags(key, flags);
    }
    int hasValue(const std::wstring& key, const ProfileProperty& property, bool& exists) override {
        return store_.hasValue(key, property.id, exists);
    }
    // Name, id and type are copied from the caller's property, not from the stored row, and length
    // is the stored byte count; on any failure value is left as it was.
    int getValue(const std::wstring& key, const ProfileProperty& property,
                 ProfileValue& value) override {
        StoredValue stored;
        const int status = store_.getValue(key, property.id, stored);
        if (status != ADMIN_OK) {
            return status;
        }
        value.name = property.name;
        value.id = property.id;
        value.type = property.type;
        value.length = static_cast<std::int32_t>(stored.data.size());
        value.data = std::move(stored.data);
        value.flags = stored.flags;
        return ADMIN_OK;
    }
    int setValue(const std::wstring& key, const ProfileValue& value,
                 std::uint32_t /*reserved*/) override {
        // Only the first length bytes of data are stored, so data of 6 bytes with length 4 stores
        // 4 bytes; the reserved word is not read.
        if (value.length < 0 || static_cast<std::size_t>(value.length) > value.data.size()) {
            return ADMIN_BAD_ARGUMENT;
        }
        StoredValue stored;
        stored.id = value.id;
        stored.type = value.type;
        stored.name = value.name;
        stored.flags = value.flags;
        stored.data.assign(value.data.begin(), value.data.begin() + value.length);
        return store_.setValue(key, stored);
    }

  private:
    ProfileStore store_;
};

// gLock serializes making and dropping the object; a pointer from getProtocol() must not be used
// after releaseProtocol(), and the next getProtocol() builds a new, unopened one.
std::mutex gLock;
std::unique_ptr<SqliteProtocol> gProtocol;

}  // namespace

extern "C" admin_protocol* getProtocol() {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gProtocol) {
        gProtocol = std::make_unique<SqliteProtocol>();
    }
    return gProtocol.get();
}

extern "C" void releaseProtocol() {
    std::lock_guard<std::mutex> hold(gLock);
    gProtocol.reset();
}
