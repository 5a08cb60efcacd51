// Deflate on several cores, the way pigz does it: an entry's data is cut into blocks, each block
// is compressed on its own by a worker with the previous 32 KiB of data as its dictionary and
// ends on a byte boundary (sync flush), the last one finishes the stream. Joined in order the
// blocks are one raw deflate stream that any inflater reads. Each block's output depends only on
// its own input and dictionary, so the stream is the same on every run whatever the scheduling.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace faultpost {

class BlockDeflater {
  public:
    // Receives the compressed stream in order; false stops the entry (a write failed).
    using Sink = std::function<bool(const unsigned char* bytes, std::size_t length)>;

    // Input bytes per block: large enough that the flush marker and the restart cost nothing
    // measurable, small enough that a few blocks in flight keep memory near a megabyte.
    static constexpr std::size_t kBlockSize = 128 * 1024;
    static constexpr std::size_t kDictionarySize = 32 * 1024;

    explicit BlockDeflater(unsigned workers);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    void beginEntry(Sink sink);
    // False once compressing or the sink failed; the entry's later data is then dropped.
    bool write(const unsigned char* bytes, std::size_t length);
    // Compresses the rest, waits for every block and hands it to the sink. False on failure.
    bool finishEntry();

    // Of the finished entry: the CRC-32 and size of its data, and the size of its stream.
    std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }
    std::uint64_t dataSize() const { return dataSize_; }
    std::uint64_t compressedSize() const { return compressedSize_; }

  private:
    struct Job;
    class WorkerStream;
    void submit(bool last);
    // Waits for the oldest block, then hands it to the sink and joins its CRC.
    void collectOldest();
    void work();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Job>> queue_;    // waiting for a worker
    std::deque<std::shared_ptr<Job>> pending_;  // in entry order, not yet handed to the sink
    bool stopping_ = false;

    Sink sink_;
    std::vector<unsigned char> buffer_;  // the dictionary, then the next block's data
    std::size_t dictionary_ = 0;         // bytes of dictionary at the front of buffer_
    bool ok_ = true;
    uLong crc_ = 0;
    std::uint64_t dataSize_ = 0;
    std::uint64_t compressedSize_ = 0;
};

}  // namespace faultpost
