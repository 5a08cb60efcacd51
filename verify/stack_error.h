// Why the stacks of a verified package cannot be shown: one line for the operator, and a code
// for callers (and tests) that act on the kind of failure.
#pragma once

#include <string>

#include "platform/system/error.h"
#include "platform/text/utf.h"

namespace ostrel::verify {

enum class StackErrorCode {
    MissingEntry,        // the package lacks the dump or its module map
    MalformedModuleMap,  // the module map is not the documented XML
    MalformedDump,       // the dump is not a readable ELF core of this machine
    TruncatedDump,       // the dump ends before the data its headers announce
    Mismatch,            // module map and dump describe different processes or builds
    Unwind,              // elfutils cannot start on the dump
    TooLarge,            // the module map lists more modules or mappings than the bounds allow
    WalkExhausted,       // the stack walk ran out of its CPU time, memory or wall-clock time
    WalkFailed,          // the stack walk ended without a result (it crashed)
};
// Codes cross a pipe from the walk's child process; the parent accepts none past this one.
inline constexpr StackErrorCode kLastStackErrorCode = StackErrorCode::WalkFailed;

class StackError : public CodedError<StackErrorCode> {
  public:
    // `reason` is UTF-8 (bytes from the dump that are not become U+FFFD).
    StackError(StackErrorCode code, const std::string& reason)
        : CodedError(code, text::fromUtf8(reason)) {}
};

}  // namespace ostrel::verify
