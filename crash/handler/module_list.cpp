/*
 * Groups file-backed mappings by path into module-map entries, keeps only files with an ELF header
 * mapped at file offset 0, and lists them in the order each path first appears.
 */
#include "crash/handler/module_list.h"

#include <map>
#include <string>

namespace ostrel::crash {

std::vector<module_map::Module> mappedModules(const std::vector<Mapping>& mappings) {
    struct Found {
        module_map::Module module;
        bool elf = false;  // one of the file's mappings at offset 0 starts with an ELF header
    };
    std::map<std::string, Found> byPath;
    std::vector<std::string> order;
    for (const Mapping& m : mappings) {
        if (!m.fileBacked())
            continue;
        // try_emplace marks a path's first appearance, and `order` keeps that sequence because the
        // map sorts by path.
        auto [it, fresh] = byPath.try_emplace(m.path);
        Found& found = it->second;
        if (fresh) {
            found.module.path = m.path;
            order.push_back(m.path);
        }
        // While the build-id is still empty, a later readable offset-0 mapping of the same file
        // can fill it.
        if (m.offset == 0 && found.module.buildId.empty() && m.readable())
            found.module.buildId = m.buildId;
        found.elf = found.elf || (m.offset == 0 && m.elfHeader);
        found.module.mappings.push_back({m.start, m.end, m.offset, m.perms});
    }
    std::vector<module_map::Module> modules;
    for (const std::string& path : order) {
        if (byPath[path].elf)
            modules.push_back(std::move(byPath[path].module));
    }
    return modules;
}

}  // namespace ostrel::crash
