// The module's lock count, behind DllCanUnloadNow.
#pragma once

namespace homepane::module {

void Lock();
void Unlock();
long LockCount();

}  // namespace homepane::module
