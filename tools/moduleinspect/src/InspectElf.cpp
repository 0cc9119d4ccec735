// The module inspector on Linux: ELF modules, searched for and resolved as glibc's dynamic loader does.
#include "ElfReader.h"
#include "ElfSearch.h"
#include "LibraryWalk.h"
#include "zant/os/OsLayer.h"
#include "zant/tool/ModuleInspector.h"

#include <map>

namespace zant::tool {

namespace {

// Gathers what an ELF walk needs and hands it to detail::WalkLibraries, which does the traversal.
// A host executable is first turned into a list of library paths; inspecting a module then puts
// the facts of those paths into the rules, so that the walk can meet needs and symbols from them.
// The rules hold a reference to the search object, which therefore has to live until the walk
// returns.
detail::LoaderRules Rules(const detail::ElfSearch& search)
{
    detail::LoaderRules rules;
    rules.read = detail::ReadElfModule;
    rules.resolve = [&search](const std::string& name, const std::vector<const detail::ModuleFacts*>& loaders) {
        return search.Resolve(name, loaders);
    };
    rules.key = [](const std::string& name) { return name; };
    return rules;
}

}  // namespace

std::vector<std::wstring> HostLibraries(const std::wstring& executable)
{
    const detail::ModuleFacts facts = detail::ReadElfHostObject(executable);
    if (!facts.readable) {
        return {};
    }
    const detail::ElfSearch search;
    detail::LoaderRules rules = Rules(search);
    rules.resolveSymbols = false;
    // The executable goes first, then its libraries in breadth-first order; InspectModule passes
    // the host's objects on in this order.
    std::vector<std::wstring> libraries{executable};
    const ModuleReport report = detail::WalkLibraries(facts, rules);
    libraries.insert(libraries.end(), report.loads.begin(), report.loads.end());
    return libraries;
}

std::vector<std::wstring> ProcessLibraries()
{
    return HostLibraries(zant::os::GetExecutablePath());
}

ModuleReport InspectModule(const std::wstring& path, const std::vector<std::wstring>& hostLibraries)
{
    // A tool inspects many modules against one host: each host object is read once.
    static std::map<std::wstring, detail::ModuleFacts> hostFacts;
    const detail::ElfSearch search;
    detail::LoaderRules rules = Rules(search);
    for (const std::wstring& library : hostLibraries) {
        auto known = hostFacts.find(library);
        if (known == hostFacts.end()) {
            known = hostFacts.emplace(library, detail::ReadElfHostObject(library)).first;
        }
        if (known->second.readable) {
            // The pointer stays good while later libraries are added, since std::map never moves
            // its elements. Unreadable objects stay cached too, but are left out here.
            rules.host.emplace_back(library, &known->second);
        }
    }
    return detail::WalkLibraries(detail::ReadElfModule(path), rules);
}

ModuleReport InspectModule(const std::wstring& path)
{
    // Computed at the first call and then kept, so libraries the process loads later are not seen.
    static const std::vector<std::wstring> libraries = ProcessLibraries();
    return InspectModule(path, libraries);
}

}  // namespace zant::tool
