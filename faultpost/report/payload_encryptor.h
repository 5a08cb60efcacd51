// Encrypts the zip package into the PACK file while the package is still being written: the
// bytes of every finished entry are final (minizip rewrites only the local header of the entry
// it is writing), so Blowfish runs over them beside the compression of the next entries instead
// of after the whole package.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrel::sys {
class StagedFile;
}
namespace ostrel::crypto {
class SymmetricEncriptionProvider;
class SymmetricKey;
}  // namespace ostrel::crypto

namespace faultpost {

class PayloadEncryptor {
  public:
    // Reads the zip through `zipFd` with pread, never moving the writer's file offset, and
    // appends the ciphertext to `packFile`. Both must outlive the encryptor. Raises
    // ostrel::crypto::CryptoException when the library refuses the cipher.
    PayloadEncryptor(const ostrel::crypto::SymmetricKey& secret, int zipFd,
                     ostrel::sys::StagedFile& packFile);
    // Stops without finishing (the package failed): the PACK file is then incomplete.
    ~PayloadEncryptor();
    PayloadEncryptor(const PayloadEncryptor&) = delete;
    PayloadEncryptor& operator=(const PayloadEncryptor&) = delete;

    // The zip's first `bytes` bytes are final and may be encrypted.
    void advance(std::uint64_t bytes);
    // The zip is complete at `bytes` bytes: waits until all of it is encrypted. Raises what
    // the encryption met: ReportException when the zip could not be read or the PACK file not
    // written, ostrel::crypto::CryptoException when the cipher failed.
    void finish(std::uint64_t bytes);

  private:
    void run();
    void encrypt();
    // Waits for final bytes beyond `done`: how many there are, 0 once stopped or all done.
    std::uint64_t waitForBytes(std::uint64_t done);

    std::unique_ptr<ostrel::crypto::SymmetricEncriptionProvider> cipher_;
    int zipFd_;
    ostrel::sys::StagedFile& packFile_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t finalBytes_ = 0;
    bool complete_ = false;  // finalBytes_ is the zip's whole size
    bool stopping_ = false;
    bool done_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

}  // namespace faultpost
