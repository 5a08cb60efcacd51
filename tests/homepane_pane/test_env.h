// Seeding the test process's profile database through its own connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "admin_protocol/profile_properties.h"
#include "admin_protocol/profile_store.h"
#include "platform/text/byte_order.h"

// Path of the profile database file this process uses; each Seed opens its own store on it.
const std::string& TestDatabasePath();

// Writes and reads raw profile values beside the code under test; every setter returns the Seed so
// calls chain.
class Seed {
  public:
    // The store is opened in the constructor, so a Seed is usable at once.
    Seed() : store_(TestDatabasePath()) { store_.open(); }
    Seed& Flags(const std::wstring& key, std::uint32_t flags) {
        store_.setFlags(key, flags);
        return *this;
    }
    Seed& Active(bool active) {
        store_.setActive(active);
        return *this;
    }
    // Every value is stored with the same type and write flags; only key, id and bytes vary.
    Seed& Bytes(const std::wstring& key, std::int32_t id, std::vector<std::uint8_t> data) {
        ostrel::profiles::StoredValue v;
        v.id = id;
        v.type = ostrel::profiles::kPropertyType;
        v.flags = ostrel::profiles::kWriteFlags;
        v.data = std::move(data);
        store_.setValue(key, v);
        return *this;
    }
    // Encodes each UTF-16 code unit low byte first and appends a two-byte NUL, so u"ab" becomes
    // {'a', 0, 'b', 0, 0, 0}.
    Seed& Text(const std::wstring& key, std::int32_t id, const std::u16string& text) {
        std::vector<std::uint8_t> data;
        for (char16_t c : text) {
            data.push_back(static_cast<std::uint8_t>(c));
            data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        data.push_back(0);
        data.push_back(0);
        return Bytes(key, id, data);
    }
    // Stores exactly four little-endian bytes.
    Seed& Uint(const std::wstring& key, std::int32_t id, std::uint32_t n) {
        const auto bytes = ostrel::text::le32Bytes(n);
        return Bytes(key, id, {bytes.begin(), bytes.end()});
    }
    std::vector<std::uint8_t> Get(const std::wstring& key, std::int32_t id) {
        ostrel::profiles::StoredValue v;
        // A failed read yields the single byte 0xEE, so a failure cannot be mistaken for a stored
        // zero-length value.
        return store_.getValue(key, id, v) == 0 ? v.data : std::vector<std::uint8_t>{0xEE};
    }
    bool Has(const std::wstring& key, std::int32_t id) {
        bool exists = false;
        // The success of hasValue is not checked, so a failed query reads as absent.
        store_.hasValue(key, id, exists);
        return exists;
    }

  private:
    ostrel::profiles::ProfileStore store_;
};
