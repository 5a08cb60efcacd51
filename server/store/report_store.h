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

enum class StoreErrorCode { Open, Schema, Query, Files };
using StoreError = CodedError<StoreErrorCode>;

enum class Arrival { New, Duplicate };
enum class ReportOutcome { Verified, Rejected, Failed };
enum class ReportState { Queued, Processing, Done };

const char* outcomeName(ReportOutcome outcome);
const char* stateName(ReportState state);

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
};

}  // namespace ostrel::server
