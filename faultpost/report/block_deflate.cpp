#include "faultpost/report/block_deflate.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace faultpost {

namespace {

// Blocks queued or compressed ahead of the sink: two per worker keeps both cores busy.
constexpr std::size_t kInFlightPerWorker = 2;

}  // namespace

// One raw deflate stream per worker, reset for each block: setting up a stream costs a quarter
// of a megabyte of fresh tables, more than compressing a small block.
class BlockDeflater::WorkerStream {
  public:
    WorkerStream() {
        // Raw deflate, as zip stores it, at the library's default level and settings.
        ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                              Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~WorkerStream() {
        if (ready_) {
            deflateEnd(&stream_);
        }
    }
    WorkerStream(const WorkerStream&) = delete;
    WorkerStream& operator=(const WorkerStream&) = delete;

    // The stream as freshly made, or null when the library could not make one.
    z_stream* reset() { return ready_ && deflateReset(&stream_) == Z_OK ? &stream_ : nullptr; }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

struct BlockDeflater::Job {
    std::vector<unsigned char> input;  // the dictionary, then the block's data
    std::size_t dictionary = 0;
    std::size_t length = 0;  // of the block's data
    bool last = false;
    std::unique_ptr<unsigned char[]> output;
    std::size_t outputCapacity = 0;
    std::size_t outputSize = 0;
    uLong crc = 0;
    bool ok = false;
    bool done = false;

    void growOutput(std::size_t capacity) {
        auto larger = std::make_unique_for_overwrite<unsigned char[]>(capacity);
        if (outputSize > 0) {
            std::memcpy(larger.get(), output.get(), outputSize);
        }
        output = std::move(larger);
        outputCapacity = capacity;
    }

    void compress(WorkerStream& worker) {
        length = input.size() - dictionary;
        crc = crc32_z(0, input.data() + dictionary, length);
        z_stream* stream = worker.reset();
        if (stream == nullptr) {
            return;
        }
        ok = dictionary == 0 ||
             deflateSetDictionary(stream, input.data(), static_cast<uInt>(dictionary)) == Z_OK;
        growOutput(deflateBound(stream, static_cast<uLong>(length)) + 16);
        stream->next_in = input.data() + dictionary;
        stream->avail_in = static_cast<uInt>(length);
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        while (ok) {
            stream->next_out = output.get() + outputSize;
            stream->avail_out = static_cast<uInt>(outputCapacity - outputSize);
            const int status = deflate(stream, flush);
            outputSize = outputCapacity - stream->avail_out;
            if (status == Z_STREAM_END || (status == Z_OK && stream->avail_out > 0 && !last)) {
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                ok = false;
            }
            growOutput(outputCapacity * 2);
        }
        input = {};  // the memory goes back while the block waits for its turn
    }
};

BlockDeflater::BlockDeflater(unsigned workers) {
    for (unsigned i = 0; i < std::max(workers, 1u); ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

BlockDeflater::~BlockDeflater() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void BlockDeflater::work() {
    WorkerStream stream;
    while (true) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job->compress(stream);
        {
            std::lock_guard lock(mutex_);
            job->done = true;
        }
        done_.notify_all();
    }
}

void BlockDeflater::beginEntry(Sink sink) {
    sink_ = std::move(sink);
    buffer_.clear();
    buffer_.reserve(kDictionarySize + kBlockSize);
    dictionary_ = 0;
    ok_ = true;
    crc_ = crc32_z(0, nullptr, 0);
    dataSize_ = 0;
    compressedSize_ = 0;
}

bool BlockDeflater::write(const unsigned char* bytes, std::size_t length) {
    while (ok_ && length > 0) {
        // A full block is sent only once more data follows: the last block must finish the
        // stream, and only the end of the entry tells which block is last.
        if (buffer_.size() - dictionary_ == kBlockSize) {
            submit(false);
        }
        const std::size_t n = std::min(length, kBlockSize - (buffer_.size() - dictionary_));
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        bytes += n;
        length -= n;
        dataSize_ += n;
    }
    return ok_;
}

void BlockDeflater::submit(bool last) {
    auto job = std::make_shared<Job>();
    job->dictionary = dictionary_;
    job->last = last;
    job->input = buffer_;
    // The next block's dictionary: the last 32 KiB of data so far.
    const std::size_t keep = std::min(kDictionarySize, buffer_.size());
    buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(keep));
    dictionary_ = keep;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
        pending_.push_back(std::move(job));
    }
    queued_.notify_one();
    while (pending_.size() > kInFlightPerWorker * workers_.size()) {
        collectOldest();
    }
}

void BlockDeflater::collectOldest() {
    std::shared_ptr<Job> job;
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_.front()->done; });
        job = std::move(pending_.front());
        pending_.pop_front();
    }
    if (!ok_) {
        return;
    }
    if (!job->ok || !sink_(job->output.get(), job->outputSize)) {
        ok_ = false;
        return;
    }
    crc_ = crc32_combine64(crc_, job->crc, static_cast<z_off64_t>(job->length));
    compressedSize_ += job->outputSize;
}

bool BlockDeflater::finishEntry() {
    if (ok_) {
        submit(true);
    }
    while (!pending_.empty()) {
        collectOldest();
    }
    return ok_;
}

}  // namespace faultpost
