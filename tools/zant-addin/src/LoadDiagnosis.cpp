// After a batch load: which add-ins are loaded, and for the others the whole chain of causes.
#include "LoadDiagnosis.h"

#include "DependencyGraph.h"
#include "Descriptors.h"
#include "ModuleCheck.h"
#include "Table.h"

#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"

#include <functional>
#include <map>
#include <set>

namespace zant::tool {
namespace {

// Deep chains are cut here; a cycle is cut where it closes.
constexpr int kMaxDepth = 8;

}  // namespace

LoadDiagnosis DiagnoseLoad(const AddinManager& manager, const std::vector<CapturedWarning>& warnings)
{
    // What the loader said about each module path.
    std::map<std::wstring, std::wstring> loaderReasons;
    std::set<std::wstring> loaderRefused;
    for (const CapturedWarning& captured : warnings) {
        const std::wstring path = WarningPath(captured.warning);
        if (captured.warning.file == "FileSystem") {
            loaderReasons[path] = LoaderReason(captured.warning);
            loaderRefused.insert(path);
        } else if (IsManagerWarning(captured.warning, 231)) {
            loaderRefused.insert(path);
        }
    }

    const Graph graph = RegisteredGraph(manager);
    const GraphFindings findings = AnalyseGraph(graph);
    std::map<std::wstring, std::string> cycleOf;
    for (const Cycle& cycle : findings.cycles) {
        for (const std::wstring& id : cycle) {
            cycleOf.emplace(id, CycleText(cycle));
        }
    }

    // Everything the batch tried: intrinsic and start-up add-ins and what they depend on.
    std::set<std::wstring> attempted;
    std::function<void(const std::wstring&)> reach = [&](const std::wstring& id) {
        if (graph.count(id) == 0 || !attempted.insert(id).second) {
            return;
        }
        for (const std::wstring& dependency : graph.at(id).dependencies) {
            reach(dependency);
        }
    };
    for (const auto& node : graph) {
        if (node.second.intrinsic || node.second.loadAtStartUp) {
            reach(node.first);
        }
    }

    std::map<std::wstring, ModuleProblems> inspected;
    auto moduleOf = [&](const std::wstring& path) -> const ModuleProblems& {
        auto found = inspected.find(path);
        if (found == inspected.end()) {
            found = inspected.emplace(path, CheckModule(path)).first;
        }
        return found->second;
    };

    // The causes of one add-in's state, with those of the dependencies folded in.
    std::function<std::vector<std::string>(const std::wstring&, int, std::set<std::wstring>&)> causes =
        [&](const std::wstring& id, int depth, std::set<std::wstring>& path) {
            std::vector<std::string> found;
            const AddinInfo* info = manager.FindAddin(id);
            const bool loaded = manager.IsAddinLoaded(id);
            path.insert(id);
            if (!loaded) {
                const std::wstring module = info->GetModulePath();
                // The manager's own answer, against the directory it takes for the host's.
                std::wstring relativeModule;
                manager.GetAddinRelativeModulePath(id, relativeModule);
                const std::string relative = Utf8(relativeModule);
                if (!FileInfo(module).IsFile()) {
                    found.push_back("its module " + relative + " is missing");
                } else if (loaderRefused.count(module) != 0) {
                    const ModuleProblems& problems = moduleOf(module);
                    if (!problems.missingLibraries.empty()) {
                        found.push_back("its module could not be loaded because " + Join(problems.missingLibraries, " and ") +
                                        (problems.missingLibraries.size() == 1 ? " was" : " were") + " not found");
                    } else {
                        found.push_back("its module could not be loaded: " + Utf8(loaderReasons[module]));
                    }
                } else if (attempted.count(id) != 0 && !moduleOf(module).exportsInitialize) {
                    found.push_back("its module does not export InitializeAddin");
                }
            }
            for (const std::wstring& dependency : info->GetDependencies()) {
                if (manager.FindAddin(dependency) == nullptr) {
                    found.push_back("its dependency " + Utf8(dependency) + " is not registered");
                } else if (!manager.IsAddinLoaded(dependency)) {
                    std::string text = "its dependency " + Utf8(dependency) + " is not loaded";
                    if (path.count(dependency) == 0 && depth < kMaxDepth) {
                        const std::vector<std::string> inner = causes(dependency, depth + 1, path);
                        if (!inner.empty()) {
                            text += " (" + Join(inner, "; ") + ")";
                        }
                    }
                    found.push_back(text);
                }
            }
            if (cycleOf.count(id) != 0) {
                found.push_back("it is on the dependency cycle " + cycleOf[id]);
            }
            if (!loaded && found.empty()) {
                found.push_back(attempted.count(id) == 0 ? "it is loaded on demand only"
                                                         : "its load failed (see the warnings above)");
            }
            path.erase(id);
            return found;
        };

    LoadDiagnosis diagnosis;
    for (const std::wstring& id : manager.GetAllAddinIds()) {
        AddinOutcome outcome;
        outcome.id = id;
        outcome.loaded = manager.IsAddinLoaded(id);
        outcome.intrinsic = manager.IsIntrinsicAddin(id);
        outcome.loadAtStartUp = manager.IsLoadAtStartUpAddin(id);
        outcome.expected = outcome.intrinsic || outcome.loadAtStartUp;
        std::set<std::wstring> path;
        outcome.causes = causes(id, 0, path);
        const bool onDemandOnly = !outcome.loaded && attempted.count(id) == 0;
        if (!outcome.causes.empty() && !onDemandOnly) {
            outcome.summary = Utf8(id) + (outcome.loaded ? " loaded, but " : " not loaded: ") + Join(outcome.causes, "; ");
        }
        diagnosis.outcomes.push_back(outcome);
    }
    return diagnosis;
}

}  // namespace zant::tool
