// The module inspector on Windows: PE modules, searched for as LoadLibrary does.
#include "LibraryWalk.h"
#include "PeReader.h"
#include "PeSearch.h"
#include "zant/os/OsLayer.h"
#include "zant/tool/ModuleInspector.h"

#include <filesystem>

namespace zant::tool {

std::vector<std::wstring> ProcessLibraries()
{
    return {};
}

// The host's libraries decide nothing here: every import names the DLL it comes from.
ModuleReport InspectModule(const std::wstring& path, const std::vector<std::wstring>&)
{
    std::error_code error;
    const std::filesystem::path file = zant::os::ToNativePath(path);
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    const detail::PeSearch search(zant::os::FromNativePath((error ? file : absolute).parent_path()));
    detail::LoaderRules rules;
    rules.read = [](const std::wstring& library) { return detail::ReadPeModule(library, detail::kPeMachineHost); };
    rules.resolve = [&search](const std::string& name, const std::vector<const detail::ModuleFacts*>&) {
        return search.Resolve(name);
    };
    rules.key = detail::PeSearch::Key;
    rules.virtualName = detail::PeSearch::IsApiSet;
    rules.globalScope = false;
    return detail::WalkLibraries(rules.read(path), rules);
}

ModuleReport InspectModule(const std::wstring& path)
{
    return InspectModule(path, ProcessLibraries());
}

}  // namespace zant::tool
