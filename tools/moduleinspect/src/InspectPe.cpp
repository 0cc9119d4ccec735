// The module inspector on Windows: PE modules, searched for as LoadLibrary does.
#include "LibraryWalk.h"
#include "PeReader.h"
#include "PeSearch.h"
#include "zant/os/OsLayer.h"
#include "zant/tool/ModuleInspector.h"

#include <filesystem>

namespace zant::tool {

// Only the executable counts: its directory is where LoadLibrary looks first; the DLLs it has
// loaded decide nothing, for every import names the DLL it comes from.
std::vector<std::wstring> HostLibraries(const std::wstring& executable)
{
    return {executable};
}

std::vector<std::wstring> ProcessLibraries()
{
    return HostLibraries(zant::os::GetExecutablePath());
}

ModuleReport InspectModule(const std::wstring& path, const std::vector<std::wstring>& hostLibraries)
{
    std::error_code error;
    const std::filesystem::path file = zant::os::ToNativePath(path);
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    const std::wstring executableDirectory =
        hostLibraries.empty() ? std::wstring()
                              : zant::os::FromNativePath(zant::os::ToNativePath(hostLibraries.front()).parent_path());
    const detail::PeSearch search(zant::os::FromNativePath((error ? file : absolute).parent_path()), executableDirectory);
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
