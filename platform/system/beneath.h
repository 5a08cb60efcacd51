// Opening a name inside a folder that must not lead out of it. A name that comes from stored data
// (a report key, a file list) is never trusted as a path: resolved relative to the folder's
// descriptor with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, neither "..", nor an absolute path, nor
// a symbolic link anywhere on the way can reach a file outside.
#pragma once

#include <string>

#include "platform/system/unique_fd.h"

namespace ostrel::sys {

// openat2(folderFd, path, flags) that stays beneath `folderFd` and follows no symbolic link.
// O_CLOEXEC is always added. An invalid descriptor (errno set) when it cannot be opened or would
// leave the folder (EXDEV, ELOOP).
UniqueFd openBeneath(int folderFd, const std::string& path, int flags);

}  // namespace ostrel::sys
