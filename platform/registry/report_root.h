// Where the product's crash reports live. The crash capture writes report keys and faultpost reads
// them, so both take the root from here: one rule for every program and script.
#pragma once

#include "platform/registry/registry.h"

namespace ostrel::registry {

// "Software\Calvex\OSTREL"
inline constexpr const wchar_t* kProductKeyPath = L"Software\\Calvex\\OSTREL";
// The configuration key of the report programs, always below the machine root.
inline constexpr const wchar_t* kQualityReportKeyPath = L"Software\\Calvex\\OSTREL\\QualityReport";
// The report keys, below the report root: one subkey per report.
inline constexpr const wchar_t* kReportHistoryKeyPath =
    L"Software\\Calvex\\OSTREL\\QualityReport\\History";

// The root that holds this process's report keys, decided once per process:
// HKEY_LOCAL_MACHINE for root; HKEY_CURRENT_USER for every other account: an ordinary user's hive,
// or for a service account the hive in its own folder (report_storage.h, ownAccountFolder()),
// which only it and root can read.
const HKEY& reportRoot();
// Its full name ("HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"), for tools and scripts.
const char* reportRootName();

}  // namespace ostrel::registry
