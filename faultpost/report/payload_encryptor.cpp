/*
 * Runs one worker thread that encrypts the zip's final bytes into the PACK file as they are
 * announced. advance() and finish() raise the shared finalBytes_ under the mutex and wake the
 * worker. The worker reads each new range with pread, encrypts it in chunks and appends the
 * result. finish() joins the worker and rethrows any failure it recorded, while the destructor
 * sets stopping_ to end the worker early.
 */
#include "faultpost/report/payload_encryptor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "crypto/symmetric_encription_provider.h"
#include "faultpost/report/report_exception.h"
#include "platform/system/staged_file.h"

namespace faultpost {

namespace {

// Read and encrypted at a time: large enough that system calls cost nothing measurable.
constexpr std::size_t kChunkSize = 128 * 1024;

}  // namespace

PayloadEncryptor::PayloadEncryptor(const ostrel::crypto::SymmetricKey& secret, int zipFd,
                                   ostrel::sys::StagedFile& packFile)
    : cipher_(std::make_unique<ostrel::crypto::SymmetricEncriptionProvider>(
          secret, ostrel::crypto::CipherMode::Cfb64)),
      zipFd_(zipFd),
      packFile_(packFile),
      worker_([this] { run(); }) {}

PayloadEncryptor::~PayloadEncryptor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void PayloadEncryptor::advance(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        // max keeps the mark from moving backwards if a smaller size is announced after a larger
        // one.
        finalBytes_ = std::max(finalBytes_, bytes);
    }
    changed_.notify_all();
}

void PayloadEncryptor::finish(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        finalBytes_ = std::max(finalBytes_, bytes);
        complete_ = true;
    }
    changed_.notify_all();
    // Joining before reading failure_ makes the worker's write of it visible on this thread.
    worker_.join();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

std::uint64_t PayloadEncryptor::waitForBytes(std::uint64_t done) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || complete_ || finalBytes_ > done; });
    // Example: finalBytes_ 300000 with done 131072 gives 168928. Once the zip is complete and all
    // of it has been read, the result is 0, which ends the worker's loop.
    return stopping_ ? 0 : finalBytes_ - done;
}

void PayloadEncryptor::run() {
    try {
        encrypt();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void PayloadEncryptor::encrypt() {
    std::vector<unsigned char> in(kChunkSize);
    std::vector<unsigned char> out(kChunkSize);
    std::uint64_t done = 0;
    while (std::uint64_t available = waitForBytes(done)) {
        while (available > 0) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(available, kChunkSize));
            ssize_t n;
            do {
                n = ::pread(zipFd_, in.data(), wanted, static_cast<off_t>(done));
            } while (n < 0 && errno == EINTR);
            // A result of 0 means the zip ended before the announced size; both that and a read
            // error fail the package.
            if (n <= 0) {
                throw ReportException(ReportError::CannotOpenZip, kCannotOpenZipText);
            }
            const auto length = static_cast<std::size_t>(n);
            cipher_->encrypt(in.data(), length, out.data());
            if (!packFile_.write(out.data(), length)) {
                throw ReportException(ReportError::CannotCreatePack, kCannotCreatePackText);
            }
            done += length;
            available -= length;
        }
    }
}

}  // namespace faultpost
