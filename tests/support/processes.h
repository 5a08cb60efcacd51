// The processes below another one, as /proc shows them.
#pragma once

#include <sys/types.h>

#include <vector>

namespace ostrel::test {

// Every process whose parent is `parent` and that has not ended (zombies are left out).
std::vector<pid_t> livingChildrenOf(pid_t parent);

}  // namespace ostrel::test
