// The console's reads, its users and sessions, in the SQLite store.
//
// How the queries work (a second store implementation mirrors them in the same plain SQL):
// - A group is the reports with outcome 'verified' and one signature, each upload counted once
//   (a duplicate raises `arrivals`, it is not a row). Rejected and failed reports have no
//   signature and never count.
// - Three summaries of the verified reports carry the lists: crash_groups (count, first and
//   last seen per signature), group_days (count per signature and UTC day = received_at / 86400)
//   and group_values (count per signature, product and lk). recordOutcome keeps them in its own
//   transaction: the report leaves the summaries of what it was before (when verified) and joins
//   those of what it is now, so a reprocess that changes its signature moves it. After a leave,
//   first and last seen are read again from the reports (two index seeks). requeue changes no
//   outcome, so it has nothing to do: a report waiting to be processed again stays where it was.
// - A window [from, until) is its whole UTC days, counted from group_days, plus the part days
//   at either end, counted from the reports themselves (WindowParts below).
// - topGroups sums those per signature, joins crash_groups, orders by the window's count, then
//   the group's last report, then signature, and reads each listed group's values and its newest
//   report's top frames.
// - Lists are newest first: ORDER BY received_at DESC, id DESC with LIMIT/OFFSET.
// - Search adds one fixed condition per field given, each with its value bound; text matches
//   with = only, so no value from a form is ever a pattern or SQL.
// - Sessions keep a digest of the token only. useSession first deletes every session idle
//   since before `idleSince` (so that abandoned ones do not pile up), then touches this one.
// SQLite spellings a mirror changes: two-argument min()/max() (LEAST/GREATEST elsewhere).
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "sqlite_detail.h"
#include "sqlite_store.h"

namespace ostrel::server {
using namespace sqlite_detail;
namespace {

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

std::optional<SqliteStore::GroupMember> SqliteStore::groupMember(std::int64_t id) {
    Statement query(db_, "SELECT signature, received_at, product, lk FROM reports "
                         "WHERE id = ?1 AND outcome = 'verified'");
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    return GroupMember{query.text(0), query.integer(1), query.text(2), query.text(3)};
}

// Adds (+1) or removes (-1) one report in its group's summaries; rows that reach 0 go.
void SqliteStore::countInGroup(const GroupMember& member, int change) {
    const std::int64_t day = member.receivedAt / kSecondsPerDay;
    Statement days(db_, "INSERT INTO group_days(signature, day, reports) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT(signature, day) DO UPDATE SET reports = reports + ?3");
    days.bind(1, member.signature).bind(2, day).bind(3, std::int64_t{change}).run();
    Statement values(db_, "INSERT INTO group_values(signature, product, lk, reports) "
                          "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(signature, product, lk) "
                          "DO UPDATE SET reports = reports + ?4");
    values.bind(1, member.signature).bind(2, member.product).bind(3, member.lk);
    values.bind(4, std::int64_t{change}).run();
    if (change > 0) {
        Statement group(db_, "INSERT INTO crash_groups(signature, reports, first_seen, last_seen) "
                             "VALUES (?1, 1, ?2, ?2) ON CONFLICT(signature) DO UPDATE SET "
                             "reports = reports + 1, first_seen = min(first_seen, ?2), "
                             "last_seen = max(last_seen, ?2)");
        group.bind(1, member.signature).bind(2, member.receivedAt).run();
    } else {
        // Called after the report's row changed: the seeks no longer see it in this group.
        Statement group(db_, "UPDATE crash_groups SET reports = reports - 1, "
                             "first_seen = coalesce((SELECT min(received_at) FROM reports WHERE "
                             "signature = ?1 AND outcome = 'verified'), 0), "
                             "last_seen = coalesce((SELECT max(received_at) FROM reports WHERE "
                             "signature = ?1 AND outcome = 'verified'), 0) WHERE signature = ?1");
        group.bind(1, member.signature).run();
    }
    for (const char* sql : {"DELETE FROM group_days WHERE signature = ?1 AND reports <= 0",
                            "DELETE FROM group_values WHERE signature = ?1 AND reports <= 0",
                            "DELETE FROM crash_groups WHERE signature = ?1 AND reports <= 0"}) {
        Statement empty(db_, sql);
        empty.bind(1, member.signature).run();
    }
}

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

// The group's figures over its whole life; false when it has no verified report.
bool SqliteStore::fillLifetime(GroupSummary& summary) {
    Statement figures(db_, "SELECT reports, first_seen, last_seen FROM crash_groups "
                           "WHERE signature = ?1");
    figures.bind(1, summary.signature);
    if (!figures.step())
        return false;
    summary.totalCount = figures.integer(0);
    summary.firstSeen = figures.integer(1);
    summary.lastSeen = figures.integer(2);

    Statement values(db_, "SELECT product, lk FROM group_values WHERE signature = ?1");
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
    return true;
}

std::vector<GroupSummary> SqliteStore::topGroups(const TimeWindow& window, std::int64_t limit) {
    std::lock_guard guard(lock_);
    const WindowParts parts = splitWindow(window);
    Statement query(db_,
                    "SELECT g.signature, w.n FROM (SELECT signature, sum(n) AS n FROM ("
                    "SELECT signature, reports AS n FROM group_days WHERE day >= ?1 AND day < ?2 "
                    "UNION ALL SELECT signature, 1 FROM reports WHERE outcome = 'verified' "
                    "AND received_at >= ?3 AND received_at < ?4 "
                    "UNION ALL SELECT signature, 1 FROM reports WHERE outcome = 'verified' "
                    "AND received_at >= ?5 AND received_at < ?6) AS counted GROUP BY signature) "
                    "AS w JOIN crash_groups g ON g.signature = w.signature "
                    "ORDER BY w.n DESC, g.last_seen DESC, g.signature LIMIT ?7");
    query.bind(1, parts.firstDay).bind(2, parts.endDay);
    query.bind(3, parts.before.from).bind(4, parts.before.until);
    query.bind(5, parts.after.from).bind(6, parts.after.until);
    query.bind(7, std::max<std::int64_t>(limit, 0));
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
    if (!fillLifetime(summary))
        return std::nullopt;
    summary.windowCount = summary.totalCount;  // no window: its whole life
    return summary;
}

std::vector<DailyCount> SqliteStore::dailyCounts(const std::vector<std::string>& signatures,
                                                 const TimeWindow& window) {
    std::lock_guard guard(lock_);
    const WindowParts parts = splitWindow(window);
    Statement query(db_, "SELECT day, sum(n) FROM ("
                         "SELECT day, reports AS n FROM group_days WHERE signature = ?1 "
                         "AND day >= ?2 AND day < ?3 "
                         "UNION ALL SELECT received_at / ?8, 1 FROM reports WHERE signature = ?1 "
                         "AND outcome = 'verified' AND received_at >= ?4 AND received_at < ?5 "
                         "UNION ALL SELECT received_at / ?8, 1 FROM reports WHERE signature = ?1 "
                         "AND outcome = 'verified' AND received_at >= ?6 AND received_at < ?7"
                         ") AS counted GROUP BY day ORDER BY day");
    std::vector<DailyCount> counts;
    for (const auto& signature : std::set<std::string>(signatures.begin(), signatures.end())) {
        query.reset();
        query.bind(1, signature).bind(2, parts.firstDay).bind(3, parts.endDay);
        query.bind(4, parts.before.from).bind(5, parts.before.until);
        query.bind(6, parts.after.from).bind(7, parts.after.until).bind(8, kSecondsPerDay);
        while (query.step())
            counts.push_back({signature, query.integer(0), query.integer(1)});
    }
    return counts;
}

namespace {
// The two spreads differ only in the column; each is a fixed text, never built from input.
constexpr const char* kProductSpread =
    "SELECT product, sum(reports) AS n FROM group_values WHERE signature = ?1 "
    "GROUP BY product ORDER BY n DESC, product";
constexpr const char* kLkSpread =
    "SELECT lk, sum(reports) AS n FROM group_values WHERE signature = ?1 "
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

std::vector<UserRecord> SqliteStore::users() {
    std::lock_guard guard(lock_);
    Statement query(db_, "SELECT name, role, password_hash FROM users ORDER BY name");
    std::vector<UserRecord> users;
    while (query.step()) {
        const auto role = roleFromName(query.text(1));
        if (!role)
            fail(StoreErrorCode::Query, "user " + query.text(0) + " has an unknown role");
        users.push_back({query.text(0), *role, query.text(2)});
    }
    return users;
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
