// The module's lock count: client references to the plug-in object and LockServer calls.
#include <atomic>

#include "homepane/com/module_state.h"

namespace homepane::module {

namespace {
std::atomic<long> gLocks{0};
}  // namespace

void Lock() {
    ++gLocks;
}
void Unlock() {
    --gLocks;
}
long LockCount() {
    return gLocks;
}

}  // namespace homepane::module
