/*
 * Implements the Win32-style registry calls over hive databases. Each call resolves its handle to
 * a hive, a starting key id and any path prefix, then runs inside the hive's read or write
 * callback, walking the keys table one folded name at a time. Keys live in a keys table linked by
 * parent id, and values live in a vals table tied to a key id; both are matched on a fold column
 * and enumerated in row-id order. An opened HKEY carries only the hive, the key id and a writable
 * flag, so calls that start from a key id first check that its row still exists. WriteBatch begins
 * a batch on each included hive and ends them together in commit or the destructor.
 */
#include "platform/registry/registry.h"

#include <cstring>
#include <vector>

#include "platform/registry/hive.h"
#include "platform/registry/locations.h"
#include "platform/registry/names.h"
#include "platform/text/utf.h"

namespace ostrel::registry {

// State behind a non-predefined HKEY: the shared hive pointer keeps the Hive object alive while
// any key opened on it exists, id is the key's row in the keys table, and writable is fixed when
// the key is opened.
struct KeyState {
    std::shared_ptr<Hive> hive;
    std::int64_t id = kRootKeyId;
    bool writable = false;
};

namespace {

// Values stored in HKEY::root_ for the predefined roots; 0 is reserved, because HKEY treats root_
// == 0 as not predefined.
constexpr int kRootMachine = 1;
constexpr int kRootUser = 2;
constexpr int kRootClasses = 3;

// What a walk down a key path does where a key is missing.
enum class MissingKey { Fail, Create };

// Opening with either bit makes the key writable. KEY_WRITE (0x20006) has both bits and KEY_READ
// (0x20019) has neither, so a key opened with KEY_READ refuses value writes and the creation of
// new subkeys below it.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Where a call starts: a hive, a key in it, and path components still to walk.
struct Start {
    std::shared_ptr<Hive> hive;
    std::int64_t id = kRootKeyId;
    // Predefined roots leave writable true; only a key opened through openedKey can be read-only.
    bool writable = true;
    // Components walked before the caller's own path; only HKEY_CLASSES_ROOT sets any.
    std::vector<std::wstring> prefix;
};

std::vector<std::wstring> splitPath(std::wstring_view path) {
    std::vector<std::wstring> parts;
    std::size_t pos = 0;
    // The <= bound lets the last component end at the string's end, after which pos passes size.
    // For a\b (size 3) the passes start at pos 0, then 2, then stop at 4.
    while (pos <= path.size()) {
        std::size_t next = path.find(L'\\', pos);
        if (next == std::wstring_view::npos)
            next = path.size();
        if (next > pos)
            parts.emplace_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

// For a predefined root, picks a hive by file path; HKEY_CLASSES_ROOT maps to the machine hive
// plus a Software\Classes prefix. An opened key copies its hive, id and writable flag. Returns
// false for a null handle or an unknown root number.
bool resolve(const HKEY& key, Start& out) {
    if (key.isPredefined()) {
        switch (key.predefinedRoot()) {
            case kRootMachine:
                out.hive = Hive::forPath(machineHivePath(), HiveFile::Shared);
                break;
            case kRootUser:
                out.hive = Hive::forPath(userHivePath(), HiveFile::OwnerOnly);
                break;
            case kRootClasses:
                out.hive = Hive::forPath(machineHivePath(), HiveFile::Shared);
                out.prefix = {L"Software", L"Classes"};
                break;
            default:
                return false;
        }
        return true;
    }
    const KeyState* s = key.state();
    if (!s)
        return false;
    out.hive = s->hive;
    out.id = s->id;
    out.writable = s->writable;
    return true;
}

// The hive root id counts as present without a query; any other id must still have its row, which
// is how a handle to a deleted key is detected.
bool keyExists(sqlite3* db, std::int64_t id) {
    if (id == kRootKeyId)
        return true;
    Statement q(db, "SELECT 1 FROM keys WHERE id=?");
    q.bind(1, id);
    return q.step() == SQLITE_ROW;
}

// Looks up one child key; 0 when absent, -1 on a database error.
std::int64_t childKey(sqlite3* db, std::int64_t parent, const std::wstring& name, int* rcOut) {
    // Matching on the fold column against foldName of the request means two spellings with the
    // same folded form find the same key, while name keeps the spelling given at creation.
    Statement q(db, "SELECT id FROM keys WHERE parent=? AND fold=?");
    q.bind(1, parent).bind(2, foldName(name));
    int rc = q.step();
    *rcOut = rc;
    if (rc == SQLITE_ROW)
        return q.columnInt(0);
    return rc == SQLITE_DONE ? 0 : -1;
}

// Walks parts downward from the key from, leaving in id the last key reached. With
// MissingKey::Fail a missing component ends the walk with ERROR_FILE_NOT_FOUND; with Create the
// key is inserted and the walk continues. *created describes only the final component: for A\B
// with A missing, both are inserted and it is true; with both present it is false.
LSTATUS walk(sqlite3* db, std::int64_t from, const std::vector<std::wstring>& parts,
             MissingKey missing, std::int64_t& id, bool* created) {
    const bool create = missing == MissingKey::Create;
    id = from;
    if (created)
        *created = false;
    for (const auto& part : parts) {
        // Each component is checked against the 255-character limit before lookup, so an overlong
        // name fails even when creating.
        if (part.size() > kMaxKeyNameChars)
            return ERROR_INVALID_PARAMETER;
        int rc = 0;
        std::int64_t child = childKey(db, id, part, &rc);
        // Errors are mapped with the access kind of the whole walk, so a failed lookup during a
        // create is reported as a write failure.
        if (child < 0)
            return mapSqlite(rc, create ? HiveAccess::Write : HiveAccess::Read);
        if (child == 0) {
            if (!create)
                return ERROR_FILE_NOT_FOUND;
            Statement ins(db, "INSERT INTO keys(parent, name, fold) VALUES(?,?,?)");
            ins.bind(1, id).bind(2, text::toUtf8(part)).bind(3, foldName(part));
            rc = ins.step();
            if (rc != SQLITE_DONE)
                return mapSqlite(rc, HiveAccess::Write);
            // The new row's id becomes the parent for the next component.
            child = sqlite3_last_insert_rowid(db);
            if (created)
                *created = true;
        } else if (created) {
            *created = false;
        }
        id = child;
    }
    return ERROR_SUCCESS;
}

// Builds a handle that owns a fresh KeyState; writable is derived once from access here, and later
// calls check that flag rather than the mask.
HKEY openedKey(std::shared_ptr<Hive> hive, std::int64_t id, REGSAM access) {
    auto state = std::make_unique<KeyState>();
    state->hive = std::move(hive);
    state->id = id;
    state->writable = (access & kWriteRights) != 0;
    return HKEY(std::move(state));
}

// Appends the split subKey to a prefix taken by value; for HKEY_CLASSES_ROOT and Foo the result is
// {Software, Classes, Foo}.
std::vector<std::wstring> concat(std::vector<std::wstring> a, std::wstring_view b) {
    for (auto& p : splitPath(b))
        a.push_back(std::move(p));
    return a;
}

// Copies a name into a caller's buffer with Win32's rules.
LSTATUS copyName(const std::wstring& name, wchar_t* buf, DWORD* chars) {
    // *chars counts the terminator on input but not on output: Run needs *chars of at least 4 and
    // leaves 3. When the buffer is too small, *chars is left unchanged and nothing is copied.
    if (!buf || !chars)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *chars)
        return ERROR_MORE_DATA;
    std::memcpy(buf, name.data(), name.size() * sizeof(wchar_t));
    buf[name.size()] = L'\0';
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LSTATUS copyData(const std::vector<std::uint8_t>& bytes, std::uint8_t* data, DWORD* size) {
    // With data null only the size is reported. A too-small buffer gets ERROR_MORE_DATA with *size
    // set to the bytes needed. With both size and data null, nothing is reported and the call
    // succeeds.
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD need = static_cast<DWORD>(bytes.size());
    if (data) {
        if (need > *size) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        if (need)
            std::memcpy(data, bytes.data(), need);
    }
    *size = need;
    return ERROR_SUCCESS;
}

}  // namespace

// ---- HKEY --------------------------------------------------------------------------------

HKEY::HKEY() = default;
HKEY::HKEY(int predefinedRoot) : root_(predefinedRoot) {}
HKEY::HKEY(std::unique_ptr<KeyState> state) : state_(std::move(state)) {}
// Zeroing o.root_ along with moving state_ leaves the source null, so a moved-from predefined
// handle no longer counts as open.
HKEY::HKEY(HKEY&& o) noexcept : state_(std::move(o.state_)), root_(o.root_) {
    o.root_ = 0;
}
HKEY& HKEY::operator=(HKEY&& o) noexcept {
    if (this != &o) {
        state_ = std::move(o.state_);
        root_ = o.root_;
        o.root_ = 0;
    }
    return *this;
}
HKEY::~HKEY() = default;
void HKEY::reset() {
    state_.reset();
    root_ = 0;
}

// Each root is a function-local static built on first call, so every caller gets the same object.
const HKEY& hkeyLocalMachine() {
    static const HKEY k(kRootMachine);
    return k;
}
const HKEY& hkeyCurrentUser() {
    static const HKEY k(kRootUser);
    return k;
}
const HKEY& hkeyClassesRoot() {
    static const HKEY k(kRootClasses);
    return k;
}

// ---- Keys --------------------------------------------------------------------------------

LSTATUS RegOpenKeyEx(const HKEY& parent, std::wstring_view subKey, REGSAM access, HKEY& result) {
    // Resolves the handle, then walks prefix plus subKey in a read transaction; result is assigned
    // only on success and keeps its old contents on any error.
    Start start;
    if (!resolve(parent, start))
        return ERROR_INVALID_HANDLE;
    auto parts = concat(start.prefix, subKey);
    std::int64_t id = kRootKeyId;
    LSTATUS st = start.hive->read([&](HiveConn c) -> LSTATUS {
        // A hive that does not exist yet can only be opened at its own root with an empty path;
        // HKEY_CLASSES_ROOT always has a prefix and so answers ERROR_FILE_NOT_FOUND there.
        if (c.absent())
            return parts.empty() && start.id == kRootKeyId ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        // The handle's key may have been deleted through another handle since it was opened.
        if (!keyExists(c.db, start.id))
            return ERROR_KEY_DELETED;
        return walk(c.db, start.id, parts, MissingKey::Fail, id, nullptr);
    });
    if (st != ERROR_SUCCESS)
        return st;
    result = openedKey(start.hive, id, access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(const HKEY& parent, std::wstring_view subKey, REGSAM access, HKEY& result,
                       bool* created) {
    Start start;
    if (!resolve(parent, start))
        return ERROR_INVALID_HANDLE;
    auto parts = concat(start.prefix, subKey);
    // A read-only handle may reopen itself but not create anything below it; this is decided
    // before any transaction opens.
    if (!start.writable && !parts.empty())
        return ERROR_ACCESS_DENIED;
    std::int64_t id = kRootKeyId;
    bool isNew = false;
    LSTATUS st;
    // With nothing to create, only a read transaction runs, and on an absent hive the key is
    // reopened at start.id.
    if (parts.empty()) {
        st = start.hive->read([&](HiveConn c) -> LSTATUS {
            if (!c.absent() && !keyExists(c.db, start.id))
                return ERROR_KEY_DELETED;
            id = start.id;
            return ERROR_SUCCESS;
        });
    } else {
        // Missing keys are inserted inside the write transaction, and *created is set only after
        // the whole call succeeds.
        st = start.hive->write([&](HiveConn c) -> LSTATUS {
            if (!keyExists(c.db, start.id))
                return ERROR_KEY_DELETED;
            return walk(c.db, start.id, parts, MissingKey::Create, id, &isNew);
        });
    }
    if (st != ERROR_SUCCESS)
        return st;
    result = openedKey(start.hive, id, access);
    if (created)
        *created = isNew;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY& key) {
    // Predefined roots are never closed and report success; only a null handle is an error.
    if (!key || key.isPredefined())
        return key ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    key.reset();
    return ERROR_SUCCESS;
}

// The key a value call works on: predefined roots address their hive's root (or Classes).
template <typename Body>
LSTATUS withKey(const HKEY& key, HiveAccess access, Body body) {
    const bool write = access == HiveAccess::Write;
    Start start;
    if (!resolve(key, start))
        return ERROR_INVALID_HANDLE;
    // Write permission is checked before any transaction opens.
    if (write && !start.writable)
        return ERROR_ACCESS_DENIED;
    auto run = [&](HiveConn c) -> LSTATUS {
        // On an absent hive only a plain root reaches body, with the root id; body must then check
        // c.absent() itself, as the read callers do.
        if (c.absent())
            return start.prefix.empty() && start.id == kRootKeyId ? body(c, kRootKeyId)
                                                                  : ERROR_FILE_NOT_FOUND;
        if (!keyExists(c.db, start.id))
            return ERROR_KEY_DELETED;
        std::int64_t id = start.id;
        // Writes walk the prefix with MissingKey::Create, so a value write through
        // HKEY_CLASSES_ROOT creates Software\Classes when needed, while reads stop with
        // ERROR_FILE_NOT_FOUND.
        LSTATUS st = walk(c.db, start.id, start.prefix,
                          write ? MissingKey::Create : MissingKey::Fail, id, nullptr);
        if (st != ERROR_SUCCESS)
            return st;
        return body(c, id);
    };
    return write ? start.hive->write(run) : start.hive->read(run);
}

// ---- Values ------------------------------------------------------------------------------

LSTATUS RegQueryValueEx(const HKEY& key, std::wstring_view name, DWORD* type, std::uint8_t* data,
                        DWORD* size) {
    // A buffer without a size is rejected before the hive is touched; a null data pointer with a
    // size is a size query.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    return withKey(key, HiveAccess::Read, [&](HiveConn c, std::int64_t id) -> LSTATUS {
        if (c.absent())
            return ERROR_FILE_NOT_FOUND;
        Statement q(c.db, "SELECT type, data FROM vals WHERE key=? AND fold=?");
        q.bind(1, id).bind(2, foldName(name));
        int rc = q.step();
        if (rc == SQLITE_DONE)
            return ERROR_FILE_NOT_FOUND;
        if (rc != SQLITE_ROW)
            return mapSqlite(rc, HiveAccess::Read);
        // The type is written even when copyData then answers ERROR_MORE_DATA.
        if (type)
            *type = static_cast<DWORD>(q.columnInt(0));
        return copyData(q.columnBlob(1), data, size);
    });
}

LSTATUS RegSetValueEx(const HKEY& key, std::wstring_view name, DWORD type, const std::uint8_t* data,
                      DWORD size) {
    if (size && !data)
        return ERROR_INVALID_PARAMETER;
    if (name.size() > kMaxValueNameChars)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::uint8_t> bytes(data, data + size);
    return withKey(key, HiveAccess::Write, [&](HiveConn c, std::int64_t id) -> LSTATUS {
        // UPDATE first so that a rewritten value keeps its place in the enumeration order.
        Statement up(c.db, "UPDATE vals SET type=?, data=? WHERE key=? AND fold=?");
        up.bind(1, static_cast<std::int64_t>(type))
            .bindBlob(2, bytes)
            .bind(3, id)
            .bind(4, foldName(name));
        int rc = up.step();
        if (rc != SQLITE_DONE)
            return mapSqlite(rc, HiveAccess::Write);
        // A nonzero change count means the value already existed. The UPDATE leaves name alone, so
        // the first spelling is kept: setting Path and then PATH leaves one value named Path.
        if (sqlite3_changes(c.db) > 0)
            return ERROR_SUCCESS;
        Statement ins(c.db, "INSERT INTO vals(key, name, fold, type, data) VALUES(?,?,?,?,?)");
        ins.bind(1, id).bind(2, text::toUtf8(name)).bind(3, foldName(name));
        ins.bind(4, static_cast<std::int64_t>(type)).bindBlob(5, bytes);
        rc = ins.step();
        return rc == SQLITE_DONE ? ERROR_SUCCESS : mapSqlite(rc, HiveAccess::Write);
    });
}

LSTATUS RegEnumValue(const HKEY& key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD* type,
                     std::uint8_t* data, DWORD* dataSize) {
    if (!name || !nameChars)
        return ERROR_INVALID_PARAMETER;
    return withKey(key, HiveAccess::Read, [&](HiveConn c, std::int64_t id) -> LSTATUS {
        if (c.absent())
            return ERROR_NO_MORE_ITEMS;
        Statement q(c.db,
                    "SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
        q.bind(1, id).bind(2, static_cast<std::int64_t>(index));
        int rc = q.step();
        if (rc == SQLITE_DONE)
            return ERROR_NO_MORE_ITEMS;
        if (rc != SQLITE_ROW)
            return mapSqlite(rc, HiveAccess::Read);
        std::wstring valueName = text::fromUtf8(q.columnText(0));
        LSTATUS st = copyName(valueName, name, nameChars);
        if (type)
            *type = static_cast<DWORD>(q.columnInt(1));
        LSTATUS dst = copyData(q.columnBlob(2), data, dataSize);
        // Name, type and data are each filled where they fit; a name error takes precedence over a
        // data error in the returned status.
        return st != ERROR_SUCCESS ? st : dst;
    });
}

LSTATUS RegEnumKeyEx(const HKEY& key, DWORD index, wchar_t* name, DWORD* nameChars) {
    if (!name || !nameChars)
        return ERROR_INVALID_PARAMETER;
    return withKey(key, HiveAccess::Read, [&](HiveConn c, std::int64_t id) -> LSTATUS {
        if (c.absent())
            return ERROR_NO_MORE_ITEMS;
        // Subkeys use the same offset-in-id-order scheme, listing only the direct children of id.
        Statement q(c.db, "SELECT name FROM keys WHERE parent=? ORDER BY id LIMIT 1 OFFSET ?");
        q.bind(1, id).bind(2, static_cast<std::int64_t>(index));
        int rc = q.step();
        if (rc == SQLITE_DONE)
            return ERROR_NO_MORE_ITEMS;
        if (rc != SQLITE_ROW)
            return mapSqlite(rc, HiveAccess::Read);
        return copyName(text::fromUtf8(q.columnText(0)), name, nameChars);
    });
}

LSTATUS RegDeleteValue(const HKEY& key, std::wstring_view name) {
    return withKey(key, HiveAccess::Write, [&](HiveConn c, std::int64_t id) -> LSTATUS {
        Statement del(c.db, "DELETE FROM vals WHERE key=? AND fold=?");
        del.bind(1, id).bind(2, foldName(name));
        int rc = del.step();
        if (rc != SQLITE_DONE)
            return mapSqlite(rc, HiveAccess::Write);
        // When no row matched, the result is ERROR_FILE_NOT_FOUND rather than success.
        return sqlite3_changes(c.db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace {

// Whether deleting a tree removes its top key too or only empties it.
enum class TreeTop { Delete, Keep };

// Both statements gather id and every descendant through a recursive query. Values go first, then
// keys. The second bind decides whether the top survives: Keep binds id itself, so the top row is
// excluded; Delete binds -1, so the top key is not excluded and goes too.
LSTATUS deleteBelow(sqlite3* db, std::int64_t id, TreeTop top) {
    const char* sqlVals = R"sql(
        WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)
        DELETE FROM vals WHERE key IN (SELECT id FROM sub))sql";
    const char* sqlKeys = R"sql(
        WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)
        DELETE FROM keys WHERE id IN (SELECT id FROM sub) AND id <> ?)sql";
    Statement vals(db, sqlVals);
    vals.bind(1, id);
    int rc = vals.step();
    if (rc != SQLITE_DONE)
        return mapSqlite(rc, HiveAccess::Write);
    Statement keys(db, sqlKeys);
    keys.bind(1, id).bind(2, top == TreeTop::Delete ? -1 : id);
    rc = keys.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : mapSqlite(rc, HiveAccess::Write);
}

}  // namespace

LSTATUS RegDeleteTree(const HKEY& key, std::wstring_view subKey) {
    // subKey is split without the handle's prefix, which withKey walks first; because this runs as
    // a write, a missing prefix such as Software\Classes is created before subKey is looked up.
    auto parts = splitPath(subKey);
    return withKey(key, HiveAccess::Write, [&](HiveConn c, std::int64_t id) -> LSTATUS {
        std::int64_t target = id;
        LSTATUS st = walk(c.db, id, parts, MissingKey::Fail, target, nullptr);
        if (st != ERROR_SUCCESS)
            return st;
        // An empty path empties the handle's own key and keeps it; with a path, the target key is
        // removed too.
        return deleteBelow(c.db, target, parts.empty() ? TreeTop::Keep : TreeTop::Delete);
    });
}

LSTATUS RegDeleteKey(const HKEY& key, std::wstring_view subKey) {
    auto parts = splitPath(subKey);
    if (parts.empty())
        return ERROR_ACCESS_DENIED;  // a key cannot delete itself this way
    return withKey(key, HiveAccess::Write, [&](HiveConn c, std::int64_t id) -> LSTATUS {
        std::int64_t target = id;
        LSTATUS st = walk(c.db, id, parts, MissingKey::Fail, target, nullptr);
        if (st != ERROR_SUCCESS)
            return st;
        // Only direct children block deletion; values do not, and deleteBelow removes them along
        // with the key.
        Statement children(c.db, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
        children.bind(1, target);
        int rc = children.step();
        if (rc == SQLITE_ROW)
            return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_DONE)
            return mapSqlite(rc, HiveAccess::Write);
        return deleteBelow(c.db, target, TreeTop::Delete);
    });
}

// Unknown codes fall back to a numbered message, so every status gets some text.
std::string statusText(LSTATUS status) {
    switch (status) {
        case ERROR_SUCCESS:
            return "The operation completed successfully.";
        case ERROR_FILE_NOT_FOUND:
            return "The system cannot find the key or value specified.";
        case ERROR_ACCESS_DENIED:
            return "Access is denied.";
        case ERROR_INVALID_HANDLE:
            return "The handle is invalid.";
        case ERROR_OUTOFMEMORY:
            return "Not enough memory.";
        case ERROR_INVALID_PARAMETER:
            return "The parameter is incorrect.";
        case ERROR_MORE_DATA:
            return "More data is available.";
        case ERROR_NO_MORE_ITEMS:
            return "No more data is available.";
        case ERROR_BADDB:
            return "The hive file is not a registry hive or is damaged.";
        case ERROR_CANTOPEN:
            return "The hive file could not be opened.";
        case ERROR_CANTREAD:
            return "The hive file could not be read.";
        case ERROR_CANTWRITE:
            return "The hive file could not be written.";
        case ERROR_KEY_DELETED:
            return "The key has been deleted.";
        default:
            return "Registry error " + std::to_string(status) + ".";
    }
}

}  // namespace ostrel::registry

namespace ostrel::registry {

struct WriteBatch::Impl {
    // Each included hive appears once, in include order.
    std::vector<std::shared_ptr<Hive>> hives;
    // Set at the start of commit, so the destructor does nothing after any commit attempt.
    bool done = false;
};

WriteBatch::WriteBatch() : impl_(std::make_unique<Impl>()) {}

WriteBatch::~WriteBatch() {
    // Uncommitted batches are ended newest first.
    if (!impl_->done) {
        for (auto it = impl_->hives.rbegin(); it != impl_->hives.rend(); ++it)
            (*it)->endBatch(BatchEnd::RollBack);
    }
}

// Accepts only predefined roots, and nothing after commit. A hive already in the batch, compared
// by pointer, is accepted again without a second beginBatch; a hive whose batch fails to begin is
// not recorded, so nothing ends it later.
LSTATUS WriteBatch::include(const HKEY& root) {
    Start start;
    if (impl_->done || !root.isPredefined() || !resolve(root, start))
        return ERROR_INVALID_HANDLE;
    for (const auto& h : impl_->hives) {
        if (h == start.hive)
            return ERROR_SUCCESS;
    }
    LSTATUS st = start.hive->beginBatch();
    if (st == ERROR_SUCCESS)
        impl_->hives.push_back(start.hive);
    return st;
}

LSTATUS WriteBatch::commit() {
    if (impl_->done)
        return ERROR_INVALID_HANDLE;
    // Setting done before ending any batch keeps the destructor from ending them again even when
    // commit fails; a second commit gets ERROR_INVALID_HANDLE.
    impl_->done = true;
    LSTATUS result = ERROR_SUCCESS;
    for (auto& h : impl_->hives) {
        // After the first failure every later hive is rolled back, but hives already committed
        // stay committed: with A, B and C where B fails, A keeps its writes, C is rolled back and
        // B's status is returned.
        LSTATUS st = h->endBatch(result == ERROR_SUCCESS ? BatchEnd::Commit : BatchEnd::RollBack);
        if (result == ERROR_SUCCESS)
            result = st;
    }
    return result;
}

}  // namespace ostrel::registry
