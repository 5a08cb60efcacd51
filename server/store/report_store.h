// What the server keeps about uploads and reports, behind one interface so that the embedded
// SQLite store and a shared database server are two implementations of the same contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/error.h"

namespace ostrel::server {

// How many frames of the crashing thread a group shows.
inline constexpr std::size_t kGroupTopFrames = 5;

enum class StoreErrorCode { Open, Schema, Query, Files, Conflict, Unavailable };
using StoreError = CodedError<StoreErrorCode>;

enum class Arrival { New, Duplicate };
enum class ReportOutcome { Verified, Rejected, Failed };
enum class ReportState { Queued, Processing, Done };

const char* outcomeName(ReportOutcome outcome);
const char* stateName(ReportState state);
// The stored names back to their values, for every store implementation.
std::optional<ReportOutcome> outcomeFromName(const std::string& name);
ReportState stateFromName(const std::string& name);
// A list of texts (a group's top frames) kept as one text, a line each.
std::string joinLines(const std::vector<std::string>& lines);
std::vector<std::string> splitLines(const std::string& text);

struct NewUpload {
    std::string sha256;  // lower-case hex: the content address
    std::uint64_t size = 0;
    std::string sender;
    std::int64_t receivedAt = 0;  // seconds since the epoch
};

struct UploadRecord {
    std::int64_t reportId = 0;
    Arrival arrival = Arrival::New;
    std::int64_t arrivals = 1;
};

// A report taken from the queue by one worker; only that claim may complete it.
struct Claim {
    std::int64_t reportId = 0;
    std::string sha256;
    std::string token;
};

struct StoredFile {
    std::string name;
    std::uint64_t size = 0;
    std::string digest;
};

struct StoredFrame {
    std::string module;
    std::uint64_t offset = 0;  // within the module
    std::string function;      // empty: no symbol
    std::string sourceFile = {};  // empty: the symbols hold no line table for it
    unsigned sourceLine = 0;   // 0: unknown
};

struct StoredThread {
    std::int64_t threadId = 0;
    bool crashing = false;
    std::vector<StoredFrame> frames;
};

struct StoredModule {
    std::string path;
    std::string buildId;
    bool symbolsFound = false;
};

// What processing found: the outcome and, when verified, everything read from the report.
struct ProcessedReport {
    ReportOutcome outcome = ReportOutcome::Failed;
    std::string reason;
    std::string unique, lk, product;
    std::vector<StoredFile> files;
    int signal = 0;
    int signalCode = 0;
    std::uint64_t faultAddress = 0;
    std::vector<StoredThread> threads;
    std::vector<StoredModule> modules;
    std::string signature;  // empty unless verified
    std::vector<std::string> topFrames;
    double seconds = 0;
};

struct ReportView {
    std::int64_t id = 0;
    std::string sha256;
    std::uint64_t size = 0;
    std::string sender;
    std::int64_t receivedAt = 0;
    std::int64_t arrivals = 0;
    ReportState state = ReportState::Queued;
    std::optional<ReportOutcome> outcome;
    std::string reason;
    std::string unique, lk, product;
    std::vector<StoredFile> files;
    int signal = 0;
    int signalCode = 0;
    std::uint64_t faultAddress = 0;
    std::vector<StoredFrame> crashingFrames;
    std::vector<StoredThread> threads;  // every thread, the crashing one first
    std::vector<StoredModule> modules;
    std::string signature;
    bool pruned = false;  // its PACK file and extracted files are gone
};

struct GroupView {
    std::string signature;
    std::int64_t count = 0;
    std::int64_t firstSeen = 0;
    std::int64_t lastSeen = 0;
    std::vector<std::string> products;
    std::vector<std::string> lks;
    std::vector<std::string> topFrames;
    std::vector<std::int64_t> reportIds;
};

// Which finished reports `reprocess` sends through the queue again.
struct RequeueFilter {
    enum class Kind { All, Signature, Since } kind = Kind::All;
    std::string signature;
    std::int64_t since = 0;
};

struct QueueCounts {
    std::int64_t queued = 0;
    std::int64_t processing = 0;
    std::int64_t verified = 0;
    std::int64_t rejected = 0;
    std::int64_t failed = 0;

    // Adds `n` reports stored with these names (a finished one without a known outcome counts
    // as failed).
    void add(const std::string& state, const std::optional<std::string>& outcome, std::int64_t n);
};

// Seconds since the epoch, [from, until).
struct TimeWindow {
    std::int64_t from = 0;
    std::int64_t until = 0;
};

// The summaries count reports per UTC day: day = seconds / kSecondsPerDay.
inline constexpr std::int64_t kSecondsPerDay = 86400;

// A window as the summaries answer it: whole days [firstDay, endDay), counted from the per-day
// summary, and the part days before and after them, counted from the reports themselves.
struct WindowParts {
    std::int64_t firstDay = 0;
    std::int64_t endDay = 0;
    TimeWindow before;
    TimeWindow after;
};
WindowParts splitWindow(const TimeWindow& window);

// A group as the console lists it: its reports counted in a window and over its life.
struct GroupSummary {
    std::string signature;
    std::int64_t windowCount = 0;  // verified reports received in the window
    std::int64_t totalCount = 0;   // verified reports ever (each upload once)
    std::int64_t firstSeen = 0;    // over the group's whole life
    std::int64_t lastSeen = 0;
    std::vector<std::string> products;  // distinct, sorted
    std::vector<std::string> lks;       // distinct, sorted
    std::vector<std::string> topFrames;
};

// Verified reports of one group received on one UTC day (day = seconds / 86400).
struct DailyCount {
    std::string signature;
    std::int64_t day = 0;
    std::int64_t count = 0;
};

// How a group's reports spread over one catalog field's values, most first.
struct ValueCount {
    std::string value;
    std::int64_t count = 0;
    bool operator==(const ValueCount&) const = default;
};

// One line of a report list: enough to show and link it.
struct ReportListItem {
    std::int64_t id = 0;
    std::int64_t receivedAt = 0;
    ReportState state = ReportState::Queued;
    std::optional<ReportOutcome> outcome;
    std::string reason;
    std::string unique, lk, product;
    std::string signature;
    std::uint64_t size = 0;
};

// What the console's search matches; empty or absent fields match everything. Text fields
// match exactly (no patterns: a value from a form never becomes SQL).
struct ReportSearch {
    std::string signature;
    std::string unique;
    std::string product;
    std::string lk;
    std::optional<TimeWindow> received;
    std::optional<ReportOutcome> outcome;
};

// The most rows one page of a list returns, whatever a request asks for.
inline constexpr std::int64_t kMaxPageLimit = 500;

// A page of a list, newest first (a limit above kMaxPageLimit is cut to it).
struct Page {
    std::int64_t offset = 0;
    std::int64_t limit = 50;
};

enum class UserRole { Viewer, Admin };
const char* roleName(UserRole role);
std::optional<UserRole> roleFromName(const std::string& name);

struct UserRecord {
    std::string name;
    UserRole role = UserRole::Viewer;
    std::string passwordHash;  // an Argon2id string (libsodium's crypto_pwhash_str form)
};

// A console session. The store keeps only a digest of the cookie's token, so that reading the
// database does not hand out live sessions.
struct SessionRecord {
    std::string tokenDigest;  // lower-case hex SHA-256 of the cookie's token
    std::string user;
    std::string csrfToken;
    std::int64_t lastUsed = 0;
};

class ReportStore {
  public:
    virtual ~ReportStore() = default;

    // Records an upload whose PACK file is already durable. The same content again is not a
    // second report: its arrival count grows instead.
    virtual UploadRecord recordUpload(const NewUpload& upload) = 0;
    // The oldest queued report, now claimed under `owner` (a worker's name); nullopt when none.
    virtual std::optional<Claim> claimNext(const std::string& owner) = 0;
    // Completes `claim`; false (nothing written) when the claim no longer holds.
    virtual bool recordOutcome(const Claim& claim, const ProcessedReport& result) = 0;
    // Claims whose owner process no longer runs go back to the queue; returns how many.
    virtual int releaseAbandonedClaims() = 0;
    virtual int requeue(const RequeueFilter& filter) = 0;

    virtual std::vector<GroupView> groups() = 0;
    virtual std::optional<ReportView> report(std::int64_t id) = 0;
    virtual QueueCounts counts() = 0;

    // Reports received before `cutoff` whose files are still kept: (id, sha256).
    virtual std::vector<std::pair<std::int64_t, std::string>> expiredReports(std::int64_t cutoff) = 0;
    virtual void markPruned(std::int64_t id) = 0;

    // The console's reads. Counts take each stored upload once (duplicates add arrivals, not
    // reports) and only verified reports belong to groups.
    // Groups with reports in `window`, by windowCount (then lastSeen) descending, at most `limit`.
    virtual std::vector<GroupSummary> topGroups(const TimeWindow& window, std::int64_t limit) = 0;
    // The group over its whole life (windowCount = totalCount); nullopt when it has no report.
    virtual std::optional<GroupSummary> group(const std::string& signature) = 0;
    // One row per (group, day) with reports, for the groups named, days inside `window`.
    virtual std::vector<DailyCount> dailyCounts(const std::vector<std::string>& signatures,
                                                const TimeWindow& window) = 0;
    // The group's reports per product and per lk value.
    virtual std::vector<ValueCount> productSpread(const std::string& signature) = 0;
    virtual std::vector<ValueCount> lkSpread(const std::string& signature) = 0;
    // Newest first (receivedAt, then id, descending).
    virtual std::vector<ReportListItem> groupReports(const std::string& signature, const Page& page) = 0;
    virtual std::vector<ReportListItem> searchReports(const ReportSearch& search, const Page& page) = 0;

    // Console users. addUser throws StoreError(Conflict) when the name is taken; setPassword and
    // removeUser return false when there is no such user (both end the user's sessions).
    virtual void addUser(const UserRecord& user) = 0;
    virtual bool setPassword(const std::string& name, const std::string& passwordHash) = 0;
    virtual bool removeUser(const std::string& name) = 0;
    virtual std::optional<UserRecord> findUser(const std::string& name) = 0;
    // Every user, by name (export-store and import-store carry them).
    virtual std::vector<UserRecord> users() = 0;

    // Throws StoreError when the session's user does not exist.
    virtual void addSession(const SessionRecord& session) = 0;
    // The session when it was used at or after `idleSince`, its lastUsed now set to `now`;
    // nullopt (and the session removed) when it idled out or does not exist.
    virtual std::optional<SessionRecord> useSession(const std::string& tokenDigest,
                                                    std::int64_t idleSince, std::int64_t now) = 0;
    virtual void removeSession(const std::string& tokenDigest) = 0;

    // Moving every record to another store (export-store, import-store).
    // Report ids above `afterId`, ascending, at most `limit`.
    virtual std::vector<std::int64_t> reportIds(std::int64_t afterId, std::int64_t limit) = 0;
    // Writes `report` under its own id, as it stands (a report being processed comes back
    // queued); throws StoreError(Conflict) when its id or content is already stored.
    virtual void importReport(const ReportView& report) = 0;
};

// A frame as a group shows it: "function (module+0xoffset)", or "module+0xoffset" without a
// symbol. Processing writes the group's top frames with it, an import writes them again.
std::string frameLine(const StoredFrame& frame);
// The group's top frames of a report whose crashing thread has `frames`.
std::vector<std::string> topFramesOf(const std::vector<StoredFrame>& frames);

// What an imported report's detail rows are written from: its files, threads (the crashing
// thread's frames when the view holds no others) and modules.
ProcessedReport detailsOf(const ReportView& report);
// The state an imported report is stored in: one being processed is queued again.
ReportState importedState(const ReportView& report);

// Copies every report and every user (name, role, password hash) of `from` into `to`, which
// must hold no report and no user of the same name; returns how many reports. Sessions stay
// behind: they belong to browsers signed in to the old server.
std::int64_t copyReports(ReportStore& from, ReportStore& to);

}  // namespace ostrel::server
