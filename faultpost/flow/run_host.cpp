/*
 * Defines RunHost's destructor here, where Report is complete for its unique_ptr.
 */
#include "faultpost/flow/run_host.h"

#include "faultpost/report/report.h"

namespace faultpost {

RunHost::~RunHost() = default;

}  // namespace faultpost
