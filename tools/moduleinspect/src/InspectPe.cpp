// The module inspector on Windows: PE modules, searched for as LoadLibrary does.
#include "LibraryWalk.h"
#include "PeReader.h"
#include "PeSearch.h"
#include "zant/os/OsLayer.h"
#include "zant/tool/ModuleInspector.h"

#include <filesystem>

namespace zant::tool {

ModuleReport InspectModule(const std::wstring& path)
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
    return detail::WalkLibraries(rules.read(path), rules);
}

}  // namespace zant::tool
