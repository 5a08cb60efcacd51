// The registry, as the Win32 registry calls present it, over hive files (one SQLite database per
// hive). Results are Win32 status codes; nothing here throws.
//
//   HKEY_LOCAL_MACHINE  the machine hive ($OSTREL_MACHINE_HIVE, /var/lib/ostrel/machine.hive)
//   HKEY_CURRENT_USER   the user hive ($OSTREL_USER_HIVE, ~/.config/ostrel/user.hive)
//   HKEY_CLASSES_ROOT   the machine hive's key "Software\Classes"
//
// Names are case-insensitive and case-preserving, enumeration follows creation order, paths are
// split on "\" only. Value data keeps the Windows bytes (REG_SZ is UTF-16LE with its NUL).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel::registry {

using LSTATUS = long;
using DWORD = std::uint32_t;
using REGSAM = std::uint32_t;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_BADDB = 1009;        // the hive file is not a hive or is damaged
inline constexpr LSTATUS ERROR_CANTOPEN = 1011;     // the hive file cannot be opened
inline constexpr LSTATUS ERROR_CANTREAD = 1012;     // a read failed (I/O error, lock time-out)
inline constexpr LSTATUS ERROR_CANTWRITE = 1013;    // a write failed (I/O error, lock time-out)
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;  // the open key was deleted meanwhile

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Longest key name and value name, in characters, as on Windows.
inline constexpr DWORD kMaxKeyNameChars = 255;
inline constexpr DWORD kMaxValueNameChars = 16383;

struct KeyState;  // opaque: the hive and the key it names

// An open key. Default-constructed it is null; the three predefined roots are always open.
// Closing happens in the destructor or by RegCloseKey; keys may be moved, not copied.
class HKEY {
  public:
    HKEY();
    explicit HKEY(int predefinedRoot);
    explicit HKEY(std::unique_ptr<KeyState> state);
    HKEY(HKEY&&) noexcept;
    HKEY& operator=(HKEY&&) noexcept;
    HKEY(const HKEY&) = delete;
    HKEY& operator=(const HKEY&) = delete;
    ~HKEY();

    explicit operator bool() const { return state_ != nullptr || root_ != 0; }
    bool isPredefined() const { return root_ != 0; }
    int predefinedRoot() const { return root_; }
    const KeyState* state() const { return state_.get(); }
    void reset();

  private:
    std::unique_ptr<KeyState> state_;
    int root_ = 0;
};

// The predefined roots. They are references to process-wide objects and never close.
const HKEY& hkeyLocalMachine();
const HKEY& hkeyCurrentUser();
const HKEY& hkeyClassesRoot();
#define HKEY_LOCAL_MACHINE (::ostrel::registry::hkeyLocalMachine())
#define HKEY_CURRENT_USER (::ostrel::registry::hkeyCurrentUser())
#define HKEY_CLASSES_ROOT (::ostrel::registry::hkeyClassesRoot())

// Opens an existing key below `parent` (an empty path opens `parent` again).
LSTATUS RegOpenKeyEx(const HKEY& parent, std::wstring_view subKey, REGSAM access, HKEY& result);

// Opens or creates a key and its missing ancestors. `created` (optional) tells whether the key
// itself is new.
LSTATUS RegCreateKeyEx(const HKEY& parent, std::wstring_view subKey, REGSAM access, HKEY& result,
                       bool* created = nullptr);

// Queries a value of `key` (the default value when `name` is empty). With `data` null only the
// type and size are returned. When the buffer is too small: ERROR_MORE_DATA and *size is the
// size needed.
LSTATUS RegQueryValueEx(const HKEY& key, std::wstring_view name, DWORD* type, std::uint8_t* data,
                        DWORD* size);

LSTATUS RegSetValueEx(const HKEY& key, std::wstring_view name, DWORD type, const std::uint8_t* data,
                      DWORD size);

// Enumerates values by index in creation order. `nameChars` is the buffer size in characters
// including the terminator on input, and the name length without it on output. A value whose
// name or data does not fit answers ERROR_MORE_DATA; past the end ERROR_NO_MORE_ITEMS.
LSTATUS RegEnumValue(const HKEY& key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD* type,
                     std::uint8_t* data, DWORD* dataSize);

// Enumerates subkeys by index in creation order, with the same buffer rules as RegEnumValue.
LSTATUS RegEnumKeyEx(const HKEY& key, DWORD index, wchar_t* name, DWORD* nameChars);

LSTATUS RegDeleteValue(const HKEY& key, std::wstring_view name);

// Deletes `subKey` of `key` with everything below it (an empty path deletes the contents of
// `key` but keeps the key itself, as RegDeleteTree does).
LSTATUS RegDeleteTree(const HKEY& key, std::wstring_view subKey);

// Deletes `subKey` of `key` only when it has no subkeys.
LSTATUS RegDeleteKey(const HKEY& key, std::wstring_view subKey);

LSTATUS RegCloseKey(HKEY& key);

// Groups the writes that this thread makes to the hives behind the given roots into one
// transaction per hive: nothing is stored unless commit() succeeds. While the batch is open,
// other threads' registry calls on those hives wait.
class WriteBatch {
  public:
    WriteBatch();
    ~WriteBatch();  // rolls back what was not committed
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Adds the hive behind a predefined root; ERROR_SUCCESS when its transaction is open.
    LSTATUS include(const HKEY& root);
    LSTATUS commit();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A one-line English description of a status code, for tools and logs.
std::string statusText(LSTATUS status);

}  // namespace ostrel::registry
