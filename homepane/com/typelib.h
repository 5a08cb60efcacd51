// HOMEPANELib, the module's type library: the coclass and copies of the contract's interfaces.
#pragma once

#include "platform/com/registration.h"

namespace homepane {

const ostrel::com::TypeLibDesc& HomepaneTypeLib();

}  // namespace homepane
