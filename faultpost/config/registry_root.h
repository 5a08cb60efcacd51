#pragma once

#include "formats/report_record.h"
#include "platform/registry/report_root.h"

namespace faultpost {

// Which registry root holds what, decided once per process: configuration always below
// HKEY_LOCAL_MACHINE; report keys below HKEY_CURRENT_USER, or below HKEY_LOCAL_MACHINE for a
// system account (which has no user hive of its own).
class RegistryRoot {
  public:
    static const RegistryRoot& instance();

    const ostrel::registry::HKEY& machineRoot() const;
    const ostrel::registry::HKEY& userRoot() const;

  private:
    RegistryRoot();
};

// "Software\Calvex\OSTREL"
inline constexpr const wchar_t* kProductKeyPath = ostrel::formats::kProductKeyPath;
// The configuration key below the machine root.
inline constexpr const wchar_t* kConfigurationKeyPath = ostrel::formats::kQualityReportKeyPath;

}  // namespace faultpost
