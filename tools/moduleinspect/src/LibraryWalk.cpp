// The transitive walk over what a module needs, shared by the ELF and PE backends.
#include "LibraryWalk.h"

#include "SymbolResolution.h"

#include <algorithm>
#include <deque>
#include <map>

namespace zant::tool::detail {

namespace {

struct Node {
    ModuleFacts facts;
    std::vector<std::string> chain;   // the names through which this object is needed
    std::vector<std::size_t> loaders; // indices of the objects that caused it to load, itself last
};

}  // namespace

ModuleReport WalkLibraries(const ModuleFacts& module, const LoaderRules& rules)
{
    ModuleReport report;
    report.readable = module.readable;
    report.error = module.error;
    report.exportsInitialize = module.exportsInitialize;
    report.exportsUninitialize = module.exportsUninitialize;
    if (!module.readable) {
        return report;
    }

    // A deque keeps references to its elements valid while the walk appends to it.
    std::deque<Node> nodes;
    nodes.push_back(Node{module, {}, {0}});
    // The loader keeps one copy of each library: once resolved, a name is never searched again.
    std::map<std::string, NeededLibrary> resolved;
    // The objects loaded under each key, for the lookups of imports by the DLL they name.
    std::map<std::string, std::size_t> walked;
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        const Node& node = nodes[index];
        std::vector<const ModuleFacts*> loaders;
        for (const std::size_t loader : node.loaders) {
            loaders.push_back(&nodes[loader].facts);
        }
        for (const NeedEntry& need : node.facts.needs) {
            NeededLibrary library;
            library.name = need.name;
            library.chain = node.chain;
            library.delayLoad = need.delayLoad;
            const std::string key = rules.key(need.name);
            const auto known = resolved.find(key);
            if (known != resolved.end()) {
                if (index == 0) {
                    library.foundAt = known->second.foundAt;
                    library.error = known->second.error;
                    report.needed.push_back(library);
                }
                continue;
            }
            const bool isVirtual = rules.virtualName && rules.virtualName(need.name);
            // A library the host has loaded is used as it is: found, and its own needs are met.
            const auto hosted = std::find_if(rules.host.begin(), rules.host.end(), [&](const auto& object) {
                return !object.second->soname.empty() && object.second->soname == need.name;
            });
            if (hosted != rules.host.end()) {
                library.foundAt = hosted->first;
                resolved.emplace(key, library);
                if (index == 0) {
                    report.needed.push_back(library);
                }
                continue;
            }
            // An API set is mapped by the system, not found as a file: its name stands for where.
            library.foundAt = isVirtual ? std::wstring(need.name.begin(), need.name.end())
                                        : rules.resolve(need.name, loaders);
            ModuleFacts facts;
            if (!library.foundAt.empty() && !isVirtual) {
                facts = rules.read(library.foundAt);
                library.error = facts.readable ? std::string() : facts.error;
            }
            resolved.emplace(key, library);
            if (index == 0) {
                report.needed.push_back(library);
            }
            if (library.foundAt.empty()) {
                report.missing.push_back(library);
                continue;
            }
            if (!library.error.empty()) {
                report.unusable.push_back(library);
                continue;
            }
            if (isVirtual) {
                continue;
            }
            Node child{std::move(facts), node.chain, node.loaders};
            child.chain.push_back(need.name);
            child.loaders.push_back(nodes.size());
            walked.emplace(key, nodes.size());
            report.loads.push_back(library.foundAt);
            nodes.push_back(std::move(child));
        }
    }

    std::vector<WalkedObject> objects;
    for (const Node& node : nodes) {
        objects.push_back(WalkedObject{&node.facts, node.chain});
    }
    if (!rules.resolveSymbols) {
        return report;
    }
    if (!rules.globalScope) {
        ResolvePerLibrary(objects, [&](const std::string& name) -> const ModuleFacts* {
            const auto found = walked.find(rules.key(name));
            return found == walked.end() ? nullptr : &nodes[found->second].facts;
        }, &report);
        return report;
    }
    // One library missing or unusable leaves the scope incomplete: what it would define is unknown.
    const bool complete = report.unusable.empty() &&
                          std::none_of(report.missing.begin(), report.missing.end(),
                                       [](const NeededLibrary& library) { return !library.delayLoad; });
    if (complete) {
        std::vector<const ModuleFacts*> host;
        for (const auto& object : rules.host) {
            host.push_back(object.second);
        }
        ResolveInScope(host, objects, &report);
    }
    return report;
}

}  // namespace zant::tool::detail
