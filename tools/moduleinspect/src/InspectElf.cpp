// The module inspector on Linux: ELF modules, searched for as glibc's dynamic loader does.
#include "ElfReader.h"
#include "ElfSearch.h"
#include "LibraryWalk.h"
#include "zant/tool/ModuleInspector.h"

namespace zant::tool {

ModuleReport InspectModule(const std::wstring& path)
{
    const detail::ElfSearch search;
    detail::LoaderRules rules;
    rules.read = detail::ReadElfModule;
    rules.resolve = [&search](const std::string& name, const std::vector<const detail::ModuleFacts*>& loaders) {
        return search.Resolve(name, loaders);
    };
    rules.key = [](const std::string& name) { return name; };
    return detail::WalkLibraries(detail::ReadElfModule(path), rules);
}

}  // namespace zant::tool
