// After a batch load: which add-ins are loaded, and for the others the whole chain of causes.
#include "LoadDiagnosis.h"

#include "DependencyGraph.h"
#include "Descriptors.h"
#include "ModuleCheck.h"
#include "Table.h"

#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/tool/ModuleInspector.h"

#include <map>
#include <set>

namespace zant::tool {
namespace {

// Deep chains are cut here; a cycle is cut where it closes.
constexpr int kMaxDepth = 8;

// One diagnosis: what the warnings, the graph and the module files say, read once, and the
// causes of each add-in's state built from them.
class Diagnoser {
public:
    Diagnoser(const AddinManager& manager, const LoaderRefusals& refusals, const std::wstring& hostExecutable)
        : m_manager(manager), m_loaderRefusals(refusals), m_hostExecutable(hostExecutable)
    {
        if (!hostExecutable.empty()) {
            m_hostLibraries = HostLibraries(hostExecutable);
        }
        ReadGraph();
    }

    AddinOutcome Outcome(const std::wstring& id)
    {
        AddinOutcome outcome;
        outcome.id = id;
        outcome.loaded = m_manager.IsAddinLoaded(id);
        outcome.intrinsic = m_manager.IsIntrinsicAddin(id);
        outcome.loadAtStartUp = m_manager.IsLoadAtStartUpAddin(id);
        outcome.expected = outcome.intrinsic || outcome.loadAtStartUp;
        outcome.causes = Causes(id);
        const bool onDemandOnly = !outcome.loaded && m_attempted.count(id) == 0;
        if (!outcome.causes.empty() && !onDemandOnly) {
            outcome.summary = Utf8(id) + (outcome.loaded ? " loaded, but " : " not loaded: ") + Join(outcome.causes, "; ");
        }
        return outcome;
    }

private:
    // The cycles each add-in is on, and everything the batch tried: the intrinsic and start-up
    // add-ins and what they depend on (walked with a stack of its own: chains may be long).
    void ReadGraph()
    {
        const Graph graph = RegisteredGraph(m_manager);
        for (const Cycle& cycle : AnalyseGraph(graph).cycles) {
            for (const std::wstring& id : cycle) {
                m_cycleOf.emplace(id, CycleText(cycle));
            }
        }
        std::vector<std::wstring> pending;
        for (const auto& node : graph) {
            if (node.second.intrinsic || node.second.loadAtStartUp) {
                pending.push_back(node.first);
            }
        }
        while (!pending.empty()) {
            const std::wstring id = pending.back();
            pending.pop_back();
            if (graph.count(id) != 0 && m_attempted.insert(id).second) {
                const auto& dependencies = graph.at(id).dependencies;
                pending.insert(pending.end(), dependencies.begin(), dependencies.end());
            }
        }
    }

    // What the module's file says with this process as the host (`inHost` false: the process
    // that loaded it) or with the host named by --host.
    const ModuleProblems& Module(const std::wstring& path, bool inHost = false)
    {
        auto& inspected = inHost ? m_inspectedInHost : m_inspected;
        auto found = inspected.find(path);
        if (found == inspected.end()) {
            found = inspected.emplace(path, inHost ? CheckModule(path, m_hostLibraries) : CheckModule(path)).first;
        }
        return found->second;
    }

    // Why the loader refuses the module, as the inspector reads it; empty when it finds nothing.
    static std::string Refusal(const ModuleProblems& problems)
    {
        if (!problems.missingLibraries.empty()) {
            return Join(problems.missingLibraries, " and ") + (problems.missingLibraries.size() == 1 ? " was" : " were") +
                   " not found";
        }
        if (!problems.unusableLibraries.empty()) {
            return "a library it needs is unusable: " + Join(problems.unusableLibraries, "; ");
        }
        if (!problems.undefinedSymbols.empty()) {
            // The inspector's names are demangled; the loader's text gives the mangled one.
            return "nothing defines " + Join(problems.undefinedSymbols, ", ");
        }
        return std::string();
    }

    // Why the add-in's own module did not load, if it did not.
    // Each add-in's are gathered once: the chains of causes of many add-ins pass through the same
    // add-ins, and each look at a file costs (a great deal under Wine).
    void ModuleCauses(const std::wstring& id, std::vector<std::string>& found)
    {
        auto known = m_moduleCauses.find(id);
        if (known == m_moduleCauses.end()) {
            known = m_moduleCauses.emplace(id, std::vector<std::string>()).first;
            GatherModuleCauses(id, known->second);
        }
        found.insert(found.end(), known->second.begin(), known->second.end());
    }

    bool IsFile(const std::wstring& path)
    {
        auto known = m_isFile.find(path);
        if (known == m_isFile.end()) {
            known = m_isFile.emplace(path, FileInfo(path).IsFile()).first;
        }
        return known->second;
    }

    void GatherModuleCauses(const std::wstring& id, std::vector<std::string>& found)
    {
        const AddinInfo* info = m_manager.FindAddin(id);
        if (info == nullptr) {
            return;  // a call the manager refused (another thread inside it): nothing to tell
        }
        const std::wstring module = info->GetModulePath();
        if (!IsFile(module)) {
            // The manager's own answer, against the directory it takes for the host's.
            std::wstring relativeModule;
            m_manager.GetAddinRelativeModulePath(id, relativeModule);
            found.push_back("its module " + Utf8(relativeModule) + " is missing");
        } else if (const auto refused = m_loaderRefusals.find(id); refused != m_loaderRefusals.end()) {
            const std::string here = Refusal(Module(module));
            const std::string inHost = m_hostExecutable.empty() ? here : Refusal(Module(module, true));
            if (!inHost.empty()) {
                found.push_back("its module could not be loaded because " + inHost);
            } else if (!here.empty()) {
                // This run loads in the tool's process, which lacks what the host's holds.
                found.push_back("its module could not be loaded in the tool's process because " + here +
                                "; with the libraries of the host " + Utf8(m_hostExecutable) + " nothing stops it");
            } else {
                found.push_back("its module could not be loaded: " + Utf8(refused->second));
            }
        } else if (m_attempted.count(id) != 0 && !Module(module).exportsInitialize) {
            found.push_back("its module does not export InitializeAddin");
        }
    }

    // One add-in whose causes are being gathered: its dependencies are visited one at a time, and
    // a dependency's own causes are folded into `pending` when its frame ends.
    struct Frame {
        std::wstring id;
        int depth = 0;
        bool loaded = false;
        const WStringSet* dependencies = nullptr;
        WStringSet::const_iterator next;
        std::vector<std::string> found;
        std::string pending;  // the text for the dependency whose frame is above this one
    };

    Frame Enter(const std::wstring& id, int depth, std::set<std::wstring>& path)
    {
        Frame frame;
        frame.id = id;
        frame.depth = depth;
        frame.loaded = m_manager.IsAddinLoaded(id);
        // None where the manager refused the call (another thread inside it).
        static const WStringSet kNone;
        const AddinInfo* info = m_manager.FindAddin(id);
        frame.dependencies = info != nullptr ? &info->GetDependencies() : &kNone;
        frame.next = frame.dependencies->begin();
        path.insert(id);
        if (!frame.loaded) {
            ModuleCauses(id, frame.found);
        }
        return frame;
    }

    std::vector<std::string> Leave(Frame& frame, std::set<std::wstring>& path)
    {
        if (m_cycleOf.count(frame.id) != 0) {
            frame.found.push_back("it is on the dependency cycle " + m_cycleOf[frame.id]);
        }
        if (!frame.loaded && frame.found.empty()) {
            frame.found.push_back(m_attempted.count(frame.id) == 0 ? "it is loaded on demand only"
                                                                   : "its load failed (see the warnings above)");
        }
        path.erase(frame.id);
        return std::move(frame.found);
    }

    // The causes of one add-in's state, with those of the dependencies folded in (to kMaxDepth,
    // a cycle cut where it closes, each dependency once); walked with a stack of its own.
    std::vector<std::string> Causes(const std::wstring& id)
    {
        std::set<std::wstring> path;
        std::set<std::wstring> folded;  // the dependencies whose causes this text already holds
        std::vector<Frame> stack;
        stack.push_back(Enter(id, 0, path));
        for (;;) {
            Frame& frame = stack.back();
            if (frame.next == frame.dependencies->end()) {
                std::vector<std::string> inner = Leave(frame, path);
                stack.pop_back();
                if (stack.empty()) {
                    return inner;
                }
                Frame& parent = stack.back();
                parent.found.push_back(parent.pending + (inner.empty() ? std::string() : " (" + Join(inner, "; ") + ")"));
                continue;
            }
            const std::wstring& dependency = *frame.next++;
            if (m_manager.FindAddin(dependency) == nullptr) {
                frame.found.push_back("its dependency " + Utf8(dependency) + " is not registered");
            } else if (!m_manager.IsAddinLoaded(dependency)) {
                std::string text = "its dependency " + Utf8(dependency) + " is not loaded";
                if (path.count(dependency) == 0 && frame.depth < kMaxDepth && !folded.insert(dependency).second) {
                    // Folded in once already: every path through a wide graph would be exponential.
                    frame.found.push_back(std::move(text) + " (as above)");
                } else if (path.count(dependency) == 0 && frame.depth < kMaxDepth) {
                    frame.pending = std::move(text);
                    const int depth = frame.depth + 1;
                    stack.push_back(Enter(dependency, depth, path));  // `frame` is not used past here
                } else {
                    frame.found.push_back(std::move(text));
                }
            }
        }
    }

    const AddinManager& m_manager;
    const LoaderRefusals& m_loaderRefusals;
    std::map<std::wstring, std::string> m_cycleOf;
    std::set<std::wstring> m_attempted;
    std::map<std::wstring, ModuleProblems> m_inspected;
    std::wstring m_hostExecutable;              // --host's; empty: this process is the host
    std::vector<std::wstring> m_hostLibraries;  // its HostLibraries
    std::map<std::wstring, ModuleProblems> m_inspectedInHost;
    std::map<std::wstring, std::vector<std::string>> m_moduleCauses;  // by id
    std::map<std::wstring, bool> m_isFile;                             // by module path
};

}  // namespace

LoadDiagnosis DiagnoseLoad(const AddinManager& manager, const LoaderRefusals& refusals,
                           const std::wstring& hostExecutable)
{
    Diagnoser diagnoser(manager, refusals, hostExecutable);
    LoadDiagnosis diagnosis;
    for (const std::wstring& id : manager.GetAllAddinIds()) {
        diagnosis.outcomes.push_back(diagnoser.Outcome(id));
    }
    return diagnosis;
}

}  // namespace zant::tool
