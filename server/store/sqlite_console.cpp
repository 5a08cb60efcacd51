// The console's reads, its users and sessions, in the SQLite store.
//
// How the queries work (a second store implementation mirrors them in the same plain SQL):
// - There is no group table. A group is the reports with outcome 'verified' and one signature,
//   each upload counted once (a duplicate raises `arrivals`, it is not a row). Rejected and
//   failed reports have no signature and never match. A reprocess that gives a report another
//   signature moves it, since every count is read from `reports` as it stands.
// - Partial indexes over the verified reports carry every read: (signature, received_at, id)
//   for a group's counts, first/last seen, days and pages; (received_at, signature) for the
//   groups of a time window; (signature, product, lk) for a group's values.
// - topGroups counts the window's reports per signature, orders by that count, then by the
//   group's lifetime last report (a correlated max() that the first index answers), then by
//   signature, and reads each chosen group's lifetime figures with one query per group.
// - A day is received_at / 86400 in integer arithmetic (UTC days).
// - Lists are newest first: ORDER BY received_at DESC, id DESC with LIMIT/OFFSET.
// - Search adds one fixed condition per field given, each with its value bound; text matches
//   with = only, so no value from a form is ever a pattern or SQL.
// - Sessions keep a digest of the token only. useSession first deletes every session idle
//   since before `idleSince` (so that abandoned ones do not pile up), then touches this one.
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "sqlite_detail.h"
#include "sqlite_store.h"

namespace ostrel::server {
using namespace sqlite_detail;
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The columns reportList reads, in its order.
constexpr const char* kListColumns =
    "SELECT id, received_at, state, outcome, reason, unique_name, lk, product, signature, size "
    "FROM reports ";

// A page as the store runs it: never negative, never more than kMaxPageLimit rows.
Page bounded(const Page& page) {
    Page b;
    b.offset = std::max<std::int64_t>(page.offset, 0);
    b.limit = std::clamp<std::int64_t>(page.limit, 0, kMaxPageLimit);
    return b;
}

}  // namespace

std::vector<ReportListItem> SqliteStore::reportList(Statement& query) {
    std::vector<ReportListItem> items;
    while (query.step()) {
        ReportListItem item;
        item.id = query.integer(0);
        item.receivedAt = query.integer(1);
        item.state = stateFromName(query.text(2));
        item.outcome = query.isNull(3) ? std::nullopt : outcomeFromName(query.text(3));
        item.reason = query.text(4);
        item.unique = query.text(5);
        item.lk = query.text(6);
        item.product = query.text(7);
        item.signature = query.text(8);
        item.size = static_cast<std::uint64_t>(query.integer(9));
        items.push_back(std::move(item));
    }
    return items;
}

// The group's figures over its whole life (a count of 0 when it has no verified report).
void SqliteStore::fillLifetime(GroupSummary& summary) {
    Statement figures(db_, "SELECT count(*), min(received_at), max(received_at) FROM reports "
                           "WHERE outcome = 'verified' AND signature = ?1");
    figures.bind(1, summary.signature);
    figures.step();
    summary.totalCount = figures.integer(0);
    summary.firstSeen = figures.integer(1);
    summary.lastSeen = figures.integer(2);

    Statement values(db_, "SELECT DISTINCT product, lk FROM reports "
                          "WHERE outcome = 'verified' AND signature = ?1");
    values.bind(1, summary.signature);
    std::set<std::string> products, lks;
    while (values.step()) {
        products.insert(values.text(0));
        lks.insert(values.text(1));
    }
    summary.products.assign(products.begin(), products.end());
    summary.lks.assign(lks.begin(), lks.end());

    // The newest report's frames stand for the group: a reprocess with better symbols names
    // them better, and the newest one has been through it.
    Statement frames(db_, "SELECT top_frames FROM reports WHERE outcome = 'verified' AND "
                          "signature = ?1 ORDER BY received_at DESC, id DESC LIMIT 1");
    frames.bind(1, summary.signature);
    if (frames.step())
        summary.topFrames = splitLines(frames.text(0));
    if (summary.topFrames.size() > kGroupTopFrames)
        summary.topFrames.resize(kGroupTopFrames);
}

std::vector<GroupSummary> SqliteStore::topGroups(const TimeWindow& window, std::int64_t limit) {
    std::lock_guard guard(lock_);
    Statement query(db_,
                    "SELECT signature, count(*) AS window_count, "
                    "(SELECT max(x.received_at) FROM reports x WHERE x.outcome = 'verified' "
                    "AND x.signature = r.signature) AS last_seen "
                    "FROM reports r WHERE outcome = 'verified' AND received_at >= ?1 "
                    "AND received_at < ?2 GROUP BY signature "
                    "ORDER BY window_count DESC, last_seen DESC, signature LIMIT ?3");
    query.bind(1, window.from).bind(2, window.until).bind(3, std::max<std::int64_t>(limit, 0));
    std::vector<GroupSummary> groups;
    while (query.step()) {
        GroupSummary summary;
        summary.signature = query.text(0);
        summary.windowCount = query.integer(1);
        groups.push_back(std::move(summary));
    }
    for (auto& summary : groups)
        fillLifetime(summary);
    return groups;
}

std::optional<GroupSummary> SqliteStore::group(const std::string& signature) {
    std::lock_guard guard(lock_);
    GroupSummary summary;
    summary.signature = signature;
    fillLifetime(summary);
    if (summary.totalCount == 0)
        return std::nullopt;
    summary.windowCount = summary.totalCount;  // no window: its whole life
    return summary;
}

std::vector<DailyCount> SqliteStore::dailyCounts(const std::vector<std::string>& signatures,
                                                 const TimeWindow& window) {
    std::lock_guard guard(lock_);
    Statement query(db_, "SELECT received_at / ?4 AS day, count(*) FROM reports "
                         "WHERE outcome = 'verified' AND signature = ?1 AND received_at >= ?2 "
                         "AND received_at < ?3 GROUP BY day ORDER BY day");
    std::vector<DailyCount> counts;
    for (const auto& signature : std::set<std::string>(signatures.begin(), signatures.end())) {
        query.reset();
        query.bind(1, signature).bind(2, window.from).bind(3, window.until).bind(4, kSecondsPerDay);
        while (query.step())
            counts.push_back({signature, query.integer(0), query.integer(1)});
    }
    return counts;
}

namespace {
// The two spreads differ only in the column; each is a fixed text, never built from input.
constexpr const char* kProductSpread =
    "SELECT product, count(*) AS n FROM reports WHERE outcome = 'verified' AND signature = ?1 "
    "GROUP BY product ORDER BY n DESC, product";
constexpr const char* kLkSpread =
    "SELECT lk, count(*) AS n FROM reports WHERE outcome = 'verified' AND signature = ?1 "
    "GROUP BY lk ORDER BY n DESC, lk";
}  // namespace

std::vector<ValueCount> SqliteStore::productSpread(const std::string& signature) {
    std::lock_guard guard(lock_);
    Statement query(db_, kProductSpread);
    query.bind(1, signature);
    std::vector<ValueCount> spread;
    while (query.step())
        spread.push_back({query.text(0), query.integer(1)});
    return spread;
}

std::vector<ValueCount> SqliteStore::lkSpread(const std::string& signature) {
    std::lock_guard guard(lock_);
    Statement query(db_, kLkSpread);
    query.bind(1, signature);
    std::vector<ValueCount> spread;
    while (query.step())
        spread.push_back({query.text(0), query.integer(1)});
    return spread;
}

std::vector<ReportListItem> SqliteStore::groupReports(const std::string& signature,
                                                      const Page& page) {
    std::lock_guard guard(lock_);
    const Page b = bounded(page);
    Statement query(db_, (std::string(kListColumns) +
                          "WHERE outcome = 'verified' AND signature = ?1 "
                          "ORDER BY received_at DESC, id DESC LIMIT ?2 OFFSET ?3")
                             .c_str());
    query.bind(1, signature).bind(2, b.limit).bind(3, b.offset);
    return reportList(query);
}

std::vector<ReportListItem> SqliteStore::searchReports(const ReportSearch& search,
                                                       const Page& page) {
    std::lock_guard guard(lock_);
    // Each condition is a constant text with numbered parameters; only the values vary.
    std::string sql = std::string(kListColumns) + "WHERE 1 = 1";
    const struct {
        const std::string& value;
        const char* condition;
    } texts[] = {{search.signature, " AND signature = ?1"},
                 {search.unique, " AND unique_name = ?2"},
                 {search.product, " AND product = ?3"},
                 {search.lk, " AND lk = ?4"}};
    for (const auto& text : texts) {
        if (!text.value.empty())
            sql += text.condition;
    }
    if (search.received)
        sql += " AND received_at >= ?5 AND received_at < ?6";
    if (search.outcome)
        sql += " AND outcome = ?7";
    sql += " ORDER BY received_at DESC, id DESC LIMIT ?8 OFFSET ?9";

    Statement query(db_, sql.c_str());
    for (int i = 0; i < 4; ++i) {
        if (!texts[i].value.empty())
            query.bind(i + 1, texts[i].value);
    }
    if (search.received)
        query.bind(5, search.received->from).bind(6, search.received->until);
    if (search.outcome)
        query.bind(7, std::string(outcomeName(*search.outcome)));
    const Page b = bounded(page);
    query.bind(8, b.limit).bind(9, b.offset);
    return reportList(query);
}

void SqliteStore::addUser(const UserRecord& user) {
    std::lock_guard guard(lock_);
    Statement insert(db_, "INSERT INTO users(name, role, password_hash) VALUES (?1, ?2, ?3) "
                          "ON CONFLICT(name) DO NOTHING RETURNING name");
    insert.bind(1, user.name).bind(2, std::string(roleName(user.role))).bind(3, user.passwordHash);
    if (!insert.step())
        fail(StoreErrorCode::Conflict, "a user named " + user.name + " exists");
    insert.run();
}

bool SqliteStore::setPassword(const std::string& name, const std::string& passwordHash) {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    Statement update(db_, "UPDATE users SET password_hash = ?2 WHERE name = ?1");
    update.bind(1, name).bind(2, passwordHash).run();
    if (sqlite3_changes(db_) == 0)
        return false;
    // A new password ends the old sessions: one that leaked must not outlive the change.
    Statement end(db_, "DELETE FROM sessions WHERE user_name = ?1");
    end.bind(1, name).run();
    transaction.commit();
    return true;
}

bool SqliteStore::removeUser(const std::string& name) {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    Statement end(db_, "DELETE FROM sessions WHERE user_name = ?1");
    end.bind(1, name).run();
    Statement remove(db_, "DELETE FROM users WHERE name = ?1");
    remove.bind(1, name).run();
    const bool removed = sqlite3_changes(db_) > 0;
    transaction.commit();
    return removed;
}

std::optional<UserRecord> SqliteStore::findUser(const std::string& name) {
    std::lock_guard guard(lock_);
    Statement query(db_, "SELECT role, password_hash FROM users WHERE name = ?1");
    query.bind(1, name);
    if (!query.step())
        return std::nullopt;
    const auto role = roleFromName(query.text(0));
    if (!role)
        fail(StoreErrorCode::Query, "user " + name + " has an unknown role");
    return UserRecord{name, *role, query.text(1)};
}

void SqliteStore::addSession(const SessionRecord& session) {
    std::lock_guard guard(lock_);
    Statement insert(db_, "INSERT INTO sessions(token_digest, user_name, csrf_token, last_used) "
                          "SELECT ?1, name, ?3, ?4 FROM users WHERE name = ?2 RETURNING user_name");
    insert.bind(1, session.tokenDigest).bind(2, session.user).bind(3, session.csrfToken);
    insert.bind(4, session.lastUsed);
    if (!insert.step())
        fail(StoreErrorCode::Query, "no user named " + session.user + " for a session");
    insert.run();
}

std::optional<SessionRecord> SqliteStore::useSession(const std::string& tokenDigest,
                                                     std::int64_t idleSince, std::int64_t now) {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    Statement expire(db_, "DELETE FROM sessions WHERE last_used < ?1");
    expire.bind(1, idleSince).run();
    Statement touch(db_, "UPDATE sessions SET last_used = ?2 WHERE token_digest = ?1 "
                         "RETURNING user_name, csrf_token");
    touch.bind(1, tokenDigest).bind(2, now);
    std::optional<SessionRecord> session;
    if (touch.step()) {
        session = SessionRecord{tokenDigest, touch.text(0), touch.text(1), now};
        touch.run();
    }
    transaction.commit();
    return session;
}

void SqliteStore::removeSession(const std::string& tokenDigest) {
    std::lock_guard guard(lock_);
    Statement remove(db_, "DELETE FROM sessions WHERE token_digest = ?1");
    remove.bind(1, tokenDigest).run();
}

}  // namespace ostrel::server
