/*
 * Describes the homepane type library, with the four plug-in interfaces it carries and its one
 * coclass, PDGeneralPlugin, which exposes IPDPlugin and IPDXport.
 */
#include "homepane/com/typelib.h"

#include "homepane/com/plugin_interfaces.h"
#include "homepane/com/server_ids.h"

namespace homepane {

const TypeLibDesc& HomepaneTypeLib() {
    // This function-local static is built on the first call, only once even when threads race, and
    // the returned reference stays valid for the life of the process.
    static const TypeLibDesc lib{
        u"HOMEPANELib",
        LIBID_HOMEPANELib,
        1,
        0,
        0x0409,
        SYS_LINUX64,
        u"homepane 1.0 Type Library",
        0,
        {&dispTable<IPDPlugin>(), &dispTable<IPDPluginCallback>(), &dispTable<IPDXport>(),
         &dispTable<IPDXportAliasGuidMapper>()},
        {{u"PDGeneralPlugin",
          CLSID_PDGeneralPlugin,
          u"PDGeneralPlugin Class",
          {&dispTable<IPDPlugin>(), &dispTable<IPDXport>()}}},
    };
    return lib;
}

}  // namespace homepane
