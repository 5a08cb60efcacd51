/*
 * Creates a uniquely named folder with mkdtemp under TMPDIR, or /tmp when that is unset or empty,
 * throwing when creation fails, and removes the whole tree on destruction.
 */
#include "platform/system/scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/text/utf.h"

namespace ostrel::sys {

ScratchFolder::ScratchFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw ScratchFolderError(ScratchFolderErrorCode::CannotCreate,
                                 text::fromUtf8("cannot create a scratch folder in " + pattern));
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Removal errors are dropped, since a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ostrel::sys
