/*
 * Wraps the process-wide admin_protocol connection. Open acquires it, each read or write goes
 * through Protocol and Check so that a null connection or a nonzero status throws
 * transaction_exception with code 8, and Release hands the protocol back. Open has to run before
 * the other calls, which otherwise always throw.
 */
#include "homepane/pane/profile_database.h"

namespace homepane {

namespace {

void Check(int status) {
    if (status != 0) {
        throw transaction_exception(kOperationFailed);
    }
}

}  // namespace

ProfileDatabase& ProfileDatabase::Instance() {
    // A function-local static, so there is one instance per process, destroyed at exit, and its
    // destructor calls Release.
    static ProfileDatabase instance;
    return instance;
}

void ProfileDatabase::Release() {
    if (protocol_) {
        // Cleared before releaseProtocol, so a second Release, such as the destructor's after an
        // explicit call, does nothing.
        protocol_ = nullptr;
        releaseProtocol();
    }
}

void ProfileDatabase::Open() {
    if (protocol_) {
        return;
    }
    protocol_ = getProtocol();
    // When open() fails the pointer is kept, so a later Open returns at once without trying again;
    // a null from getProtocol leaves protocol_ null, and the next Open calls getProtocol again.
    if (!protocol_ || protocol_->open() != 0) {
        throw transaction_exception(kOpenFailed);
    }
}

admin_protocol& ProfileDatabase::Protocol() {
    if (!protocol_) {
        throw transaction_exception(kOperationFailed);
    }
    return *protocol_;
}

bool ProfileDatabase::IsActive() {
    bool active = false;
    Check(Protocol().isActive(active));
    return active;
}

std::uint32_t ProfileDatabase::GetFlags(const std::wstring& key) {
    std::uint32_t flags = 0;
    Check(Protocol().getFlags(key, flags));
    return flags;
}

bool ProfileDatabase::HasValue(const std::wstring& key, const ProfileProperty& property) {
    bool exists = false;
    Check(Protocol().hasValue(key, property, exists));
    return exists;
}

ProfileValue ProfileDatabase::GetValue(const std::wstring& key, const ProfileProperty& property) {
    // Name, id and type come from the property before getValue fills in the rest.
    ProfileValue value;
    value.name = property.name;
    value.id = property.id;
    value.type = property.type;
    Check(Protocol().getValue(key, property, value));
    return value;
}

void ProfileDatabase::SetValue(const std::wstring& key, const ProfileValue& value) {
    Check(Protocol().setValue(key, value, 0));
}

}  // namespace homepane
