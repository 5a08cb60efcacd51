// The profile database: bytes per object key and property number, a flags word per object and
// the product's "protection active" state. The console's plug-ins reach it only through the six
// virtual operations of `admin_protocol`, in this order; every one returns 0 on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProfileProperty {
    std::wstring name;
    std::int32_t id = 0;
    std::int32_t type = 0;
};

struct ProfileValue {
    std::wstring name;
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::vector<std::uint8_t> data;  // owned by the caller once filled
    std::int32_t length = 0;
    std::uint32_t flags = 0;
};

// Non-zero statuses of the operations.
enum admin_status : int {
    ADMIN_OK = 0,
    ADMIN_NOT_OPEN = 1,      // open() has not succeeded
    ADMIN_CANNOT_OPEN = 2,   // missing folder, no permission, not a database
    ADMIN_BUSY = 3,          // locked by another writer for longer than the wait
    ADMIN_CORRUPT = 4,       // the file is damaged
    ADMIN_NOT_FOUND = 5,     // no such object or value
    ADMIN_BAD_ARGUMENT = 6,  // negative length or length beyond the buffer
    ADMIN_IO_ERROR = 7,      // any other storage failure
    ADMIN_NO_DATABASE = 8,   // no file, where the reader asked not to make one
};

class admin_protocol {
  public:
    virtual ~admin_protocol() = default;

    virtual int open() = 0;
    virtual int isActive(bool& active) = 0;
    virtual int getFlags(const std::wstring& key, std::uint32_t& flags) = 0;
    virtual int hasValue(const std::wstring& key, const ProfileProperty& property,
                         bool& exists) = 0;
    virtual int getValue(const std::wstring& key, const ProfileProperty& property,
                         ProfileValue& value) = 0;
    virtual int setValue(const std::wstring& key, const ProfileValue& value,
                         std::uint32_t reserved) = 0;
};

extern "C" {
// The process's one connection object; the same pointer until releaseProtocol().
__attribute__((visibility("default"))) admin_protocol* getProtocol();
__attribute__((visibility("default"))) void releaseProtocol();
}
