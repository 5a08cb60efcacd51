/*
 * Reads a package's module map within the operator's module and mapping bounds, and turns the
 * parser's failure into a StackError: TooLarge for its size limit, MalformedModuleMap otherwise,
 * keeping its text.
 */
#include "verify/module_map.h"

#include "formats/format_error.h"
#include "verify/stack_error.h"

namespace ostrel::verify {

ModuleMap readModuleMap(std::string_view xml, const ReaderLimits& limits) {
    try {
        return formats::parseModuleMap(xml, {limits.maxModules, limits.maxMappingsPerModule});
    } catch (const formats::FormatError& e) {
        throw StackError(e.code() == formats::FormatErrorCode::ModuleMapTooLarge
                             ? StackErrorCode::TooLarge
                             : StackErrorCode::MalformedModuleMap,
                         e.what());
    }
}

}  // namespace ostrel::verify
