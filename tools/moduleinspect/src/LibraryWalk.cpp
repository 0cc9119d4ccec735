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

// One walk: the objects loaded so far, breadth first from the module, and what became of each
// library name.
class Walk {
public:
    Walk(const ModuleFacts& module, const LoaderRules& rules, ModuleReport& report)
        : m_rules(rules), m_report(report)
    {
        m_nodes.push_back(Node{module, {}, {0}});
    }

    /// Resolves every need of every object, walking each library found once.
    void Libraries()
    {
        for (std::size_t index = 0; index < m_nodes.size(); ++index) {
            std::vector<const ModuleFacts*> loaders;
            for (const std::size_t loader : m_nodes[index].loaders) {
                loaders.push_back(&m_nodes[loader].facts);
            }
            for (const NeedEntry& need : m_nodes[index].facts.needs) {
                Resolve(index, need, loaders);
            }
        }
    }

    /// Judges the symbols of every object walked: per DLL named, or in the one scope once it is
    /// complete.
    void Symbols()
    {
        std::vector<WalkedObject> objects;
        for (const Node& node : m_nodes) {
            objects.push_back(WalkedObject{&node.facts, node.chain});
        }
        if (!m_rules.globalScope) {
            ResolvePerLibrary(objects, [&](const std::string& name) -> const ModuleFacts* {
                const auto found = m_walked.find(m_rules.key(name));
                return found == m_walked.end() ? nullptr : &m_nodes[found->second].facts;
            }, &m_report);
            return;
        }
        // One library missing or unusable leaves the scope incomplete: what it would define is unknown.
        const bool complete = m_report.unusable.empty() &&
                              std::none_of(m_report.missing.begin(), m_report.missing.end(),
                                           [](const NeededLibrary& library) { return !library.delayLoad; });
        if (complete) {
            std::vector<const ModuleFacts*> host;
            for (const auto& object : m_rules.host) {
                host.push_back(object.second);
            }
            ResolveInScope(host, objects, &m_report);
        }
    }

private:
    // One need of the object at `index`, whose loaders are `loaders`: taken from an earlier
    // resolution or the host's objects, else searched for, read and, when usable, walked next.
    void Resolve(std::size_t index, const NeedEntry& need, const std::vector<const ModuleFacts*>& loaders)
    {
        const Node& node = m_nodes[index];
        NeededLibrary library;
        library.name = need.name;
        library.chain = node.chain;
        library.delayLoad = need.delayLoad;
        const std::string key = m_rules.key(need.name);
        if (Known(index, key, &library) || Hosted(index, key, &library)) {
            return;
        }
        const bool isVirtual = m_rules.virtualName && m_rules.virtualName(need.name);
        // An API set is mapped by the system, not found as a file: its name stands for where.
        library.foundAt = isVirtual ? std::wstring(need.name.begin(), need.name.end())
                                    : m_rules.resolve(need.name, loaders);
        ModuleFacts facts;
        if (!library.foundAt.empty() && !isVirtual) {
            facts = m_rules.read(library.foundAt);
            library.error = facts.readable ? std::string() : facts.error;
        }
        Record(index, key, library);
        if (library.foundAt.empty()) {
            m_report.missing.push_back(library);
            return;
        }
        if (!library.error.empty()) {
            m_report.unusable.push_back(library);
            return;
        }
        if (isVirtual) {
            return;
        }
        Node child{std::move(facts), node.chain, node.loaders};
        child.chain.push_back(need.name);
        child.loaders.push_back(m_nodes.size());
        m_walked.emplace(key, m_nodes.size());
        m_report.loads.push_back(library.foundAt);
        m_nodes.push_back(std::move(child));
    }

    // The loader keeps one copy of each library: once resolved, a name is never searched again.
    bool Known(std::size_t index, const std::string& key, NeededLibrary* library)
    {
        const auto known = m_resolved.find(key);
        if (known == m_resolved.end()) {
            return false;
        }
        if (index == 0) {
            library->foundAt = known->second.foundAt;
            library->error = known->second.error;
            m_report.needed.push_back(*library);
        }
        return true;
    }

    // A library the host has loaded is used as it is: found, and its own needs are met.
    bool Hosted(std::size_t index, const std::string& key, NeededLibrary* library)
    {
        const auto hosted = std::find_if(m_rules.host.begin(), m_rules.host.end(), [&](const auto& object) {
            return !object.second->soname.empty() && object.second->soname == library->name;
        });
        if (hosted == m_rules.host.end()) {
            return false;
        }
        library->foundAt = hosted->first;
        Record(index, key, *library);
        return true;
    }

    // What became of `key`, and for the module's direct needs, the need as the report lists it.
    void Record(std::size_t index, const std::string& key, const NeededLibrary& library)
    {
        m_resolved.emplace(key, library);
        if (index == 0) {
            m_report.needed.push_back(library);
        }
    }

    const LoaderRules& m_rules;
    ModuleReport& m_report;
    // A deque keeps references to its elements valid while the walk appends to it.
    std::deque<Node> m_nodes;
    std::map<std::string, NeededLibrary> m_resolved;
    // The objects loaded under each key, for the lookups of imports by the DLL they name.
    std::map<std::string, std::size_t> m_walked;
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
    Walk walk(module, rules, report);
    walk.Libraries();
    if (rules.resolveSymbols) {
        walk.Symbols();
    }
    return report;
}

}  // namespace zant::tool::detail
