// The module map written beside every dump ("<exe>-<pid>-dllmap.xml"): the element and attribute
// names shared by the crash handler that writes it and the report server's tools that read it.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <crash version="1">
//     <process pid="4711" uid="1000" executable="/usr/bin/prog"
//              time="2026-12-16T15:04:05Z" kernel="6.1.0-28-amd64">
//       <arg>/usr/bin/prog</arg><arg>--flag</arg>
//     </process>
//     <signal number="11" name="SIGSEGV" code="1" address="0x0000000000000000" thread="4712"/>
//     <dump file="prog-4711.dmp" truncated="false"/>
//     <modules>
//       <module path="/usr/lib/x86_64-linux-gnu/libc.so.6" build-id="0123abcd...">
//         <mapping start="0x00007f0000000000" end="0x00007f0000028000" offset="0x0000000000000000"
//                  perms="r--p"/>
//         ...
//       </module>
//       ...
//     </modules>
//   </crash>
//
// Numbers in attributes: decimal for pid, uid, signal number and code; addresses and offsets as
// "0x" and 16 lower-case hex digits. build-id: lower-case hex of the NT_GNU_BUILD_ID note, empty
// when the file has none. Modules in ascending address order of their first mapping.
#pragma once

namespace ostrel::formats::module_map {

inline constexpr int kVersion = 1;

inline constexpr const char* kRoot = "crash";
inline constexpr const char* kVersionAttr = "version";

inline constexpr const char* kProcess = "process";
inline constexpr const char* kPidAttr = "pid";
inline constexpr const char* kUidAttr = "uid";
inline constexpr const char* kExecutableAttr = "executable";
inline constexpr const char* kTimeAttr = "time";
inline constexpr const char* kKernelAttr = "kernel";
inline constexpr const char* kArg = "arg";

inline constexpr const char* kSignal = "signal";
inline constexpr const char* kNumberAttr = "number";
inline constexpr const char* kNameAttr = "name";
inline constexpr const char* kCodeAttr = "code";
inline constexpr const char* kAddressAttr = "address";
inline constexpr const char* kThreadAttr = "thread";

inline constexpr const char* kDump = "dump";
inline constexpr const char* kFileAttr = "file";
inline constexpr const char* kTruncatedAttr = "truncated";

inline constexpr const char* kModules = "modules";
inline constexpr const char* kModule = "module";
inline constexpr const char* kPathAttr = "path";
inline constexpr const char* kBuildIdAttr = "build-id";
inline constexpr const char* kMapping = "mapping";
inline constexpr const char* kStartAttr = "start";
inline constexpr const char* kEndAttr = "end";
inline constexpr const char* kOffsetAttr = "offset";
inline constexpr const char* kPermsAttr = "perms";

// File name suffixes that faultpost's details dialog recognises.
inline constexpr const char* kDumpSuffix = ".dmp";
inline constexpr const char* kModuleMapSuffix = "-dllmap.xml";

}  // namespace ostrel::formats::module_map
