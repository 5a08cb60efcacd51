// The two forms of packinspect's report: text for people (the stacks follow the file listing)
// and one JSON document for a server pipeline to store.
#pragma once

#include <cstdio>
#include <string>

#include "verify/package_stacks.h"

namespace ostrel::verify {

void printStacks(std::FILE* out, const StackReport& report);

// `withStacks`: the document has a "stack" member (or "stack_error" when they cannot be shown).
void printJson(std::FILE* out, const std::string& packPath, const PackageStacks& inspected,
               bool withStacks);

}  // namespace ostrel::verify
