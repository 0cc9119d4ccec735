// The promises of the cycle analysis checked the slow way, for the graph tests and the fuzzer.
#include "CycleOracle.h"

#include "Table.h"

#include <algorithm>
#include <map>
#include <vector>

namespace zant::test {
namespace {

using tool::Cycle;
using tool::Graph;
using Edge = std::pair<std::wstring, std::wstring>;

bool DependsOn(const Graph& graph, const std::wstring& from, const std::wstring& to)
{
    const auto node = graph.find(from);
    if (node == graph.end()) {
        return false;
    }
    const auto& dependencies = node->second.dependencies;
    return std::find(dependencies.begin(), dependencies.end(), to) != dependencies.end();
}

// The registered add-ins reachable from `from` through registered dependencies, itself only
// when it lies on a cycle.
std::set<std::wstring> Reachable(const Graph& graph, const std::wstring& from)
{
    // The start is not put in seen, so it gets there only if some dependency leads back to it: A
    // -> B gives {B}, while A -> B -> A gives {A, B}. Only registered ids become pending, which
    // keeps graph.at from throwing as long as the start is registered too.
    std::set<std::wstring> seen;
    std::vector<std::wstring> pending{from};
    while (!pending.empty()) {
        const std::wstring at = pending.back();
        pending.pop_back();
        for (const std::wstring& next : graph.at(at).dependencies) {
            if (graph.count(next) != 0 && seen.insert(next).second) {
                pending.push_back(next);
            }
        }
    }
    return seen;
}

}  // namespace

// Walks every simple path from each start, stepping only to ids greater than the start. Each cycle
// is therefore found from its smallest member alone, in the same form the listing must use. The
// work can grow exponentially with the graph, so this suits small graphs.
std::set<Cycle> AllElementaryCycles(const Graph& graph)
{
    std::set<Cycle> cycles;
    for (const auto& start : graph) {
        // (path, index of the next dependency of its last member)
        Cycle path{start.first};
        std::vector<std::size_t> next{0};
        while (!path.empty()) {
            const auto& dependencies = graph.at(path.back()).dependencies;
            if (next.back() == dependencies.size()) {
                path.pop_back();
                next.pop_back();
                continue;
            }
            // The index moves on before the step is taken, so coming back to this member continues
            // with its next dependency.
            const std::wstring& to = dependencies[next.back()++];
            // The closing step is not stored: A -> B -> A is kept as {A, B}, and a self-dependency
            // as {A}.
            if (to == start.first) {
                cycles.insert(path);
            } else if (to > start.first && graph.count(to) != 0 &&
                       std::find(path.begin(), path.end(), to) == path.end()) {
                path.push_back(to);
                next.push_back(0);
            }
        }
    }
    return cycles;
}

// Returns the text of the first broken promise, or an empty string when all hold. The order of the
// checks matters, as later ones look up ids and search lists that earlier ones have validated.
std::string CycleFindingsFault(const Graph& graph, const tool::CycleBudget& budget,
                               const tool::GraphFindings& findings, bool exhaustive)
{
    // Compared as a sequence: ids in the graph's order, and within each its dependencies as
    // written, repeats included.
    std::vector<Edge> missing;
    for (const auto& node : graph) {
        for (const std::wstring& dependency : node.second.dependencies) {
            if (graph.count(dependency) == 0) {
                missing.push_back({node.first, dependency});
            }
        }
    }
    if (findings.missing != missing) {
        return "the missing dependencies are not those of the graph";
    }

    std::size_t members = 0;
    for (std::size_t i = 0; i < findings.cycles.size(); ++i) {
        const Cycle& cycle = findings.cycles[i];
        const std::string text = tool::CycleText(cycle);
        if (cycle.empty() || std::set<std::wstring>(cycle.begin(), cycle.end()).size() != cycle.size()) {
            return "listed cycle " + text + " is not elementary";
        }
        if (*std::min_element(cycle.begin(), cycle.end()) != cycle.front()) {
            return "listed cycle " + text + " does not start at its smallest member";
        }
        // The modulo closes the ring: for {A, B, C} the last step tests C -> A, and for {A} it
        // tests A -> A.
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            if (graph.count(cycle[k]) == 0 || !DependsOn(graph, cycle[k], cycle[(k + 1) % cycle.size()])) {
                return "listed cycle " + text + " follows a dependency the graph does not have";
            }
        }
        // Strictly ascending order rules out duplicates and is what the binary search further down
        // relies on.
        if (i > 0 && !(findings.cycles[i - 1] < cycle)) {
            return "the listed cycles are not distinct and ascending at " + text;
        }
        members += cycle.size();
    }
    // A budget may be used up exactly but not exceeded. Members are summed over all cycles, so {A,
    // B} and {A, C} count as four.
    if (findings.cycles.size() > budget.maxCycles || members > budget.maxMembers || findings.steps > budget.maxSteps) {
        return "the listing went past its budget";
    }
    if (findings.truncated != !findings.components.empty() ||
        findings.truncated != (findings.limit != tool::CycleLimit::None)) {
        return "truncated, the limit and the reported components disagree";
    }

    std::map<std::wstring, std::set<std::wstring>> reach;
    for (const auto& node : graph) {
        reach[node.first] = Reachable(graph, node.first);
    }
    std::map<std::wstring, std::size_t> reportedIn;  // member -> reported component
    for (std::size_t i = 0; i < findings.components.size(); ++i) {
        const auto& component = findings.components[i].members;
        // is_sorted lets equal neighbours pass, so adjacent_find has to reject repeated members.
        if (component.empty() || !std::is_sorted(component.begin(), component.end()) ||
            std::adjacent_find(component.begin(), component.end()) != component.end()) {
            return "a reported component is empty or not ascending";
        }
        if (i > 0 && !(findings.components[i - 1].members.front() < component.front())) {
            return "the reported components are not ascending";
        }
        const std::wstring& first = component.front();
        if (reach.count(first) == 0) {
            return "a reported component holds an add-in that is not registered";
        }
        // Ids that the first member reaches and that reach it back. With A -> B -> A and B -> C, C
        // is reachable from A but does not lead back, so the set is {A, B}. A lone add-in without
        // a self-dependency gives an empty set and so cannot be reported.
        std::set<std::wstring> strong;
        for (const std::wstring& id : reach.at(first)) {
            if (reach.at(id).count(first) != 0) {
                strong.insert(id);
            }
        }
        if (strong != std::set<std::wstring>(component.begin(), component.end())) {
            return "the component reported at " + tool::Utf8(first) + " is not a whole strongly connected component";
        }
        std::size_t inside = 0;
        for (const std::wstring& id : component) {
            // The set counts a dependency written twice once. Eight add-ins that all depend on
            // each other give 8 * 7 = 56.
            for (const std::wstring& to : std::set<std::wstring>(graph.at(id).dependencies.begin(),
                                                                 graph.at(id).dependencies.end())) {
                inside += strong.count(to);
            }
            reportedIn[id] = i;
        }
        if (inside != findings.components[i].dependencies) {
            return "the component reported at " + tool::Utf8(first) + " counts the wrong number of dependencies";
        }
    }

    // The promise: every dependency that closes a cycle is on a listed cycle or inside a
    // reported component; and those are exactly the edges between strongly connected members.
    const auto listedEdges = tool::CycleEdges(findings.cycles);
    const std::set<Edge> listed(listedEdges.begin(), listedEdges.end());
    std::set<Edge> onCycles;
    for (const auto& node : graph) {
        for (const std::wstring& to : node.second.dependencies) {
            // An edge closes a cycle exactly when its target reaches its source.
            if (graph.count(to) != 0 && reach.at(to).count(node.first) != 0) {
                onCycles.insert({node.first, to});
            }
        }
    }
    for (const Edge& edge : onCycles) {
        const auto from = reportedIn.find(edge.first);
        const auto to = reportedIn.find(edge.second);
        // Both ends must be in the same component; an edge between two reported components is not
        // covered by them.
        const bool inComponent = from != reportedIn.end() && to != reportedIn.end() && from->second == to->second;
        if (listed.count(edge) == 0 && !inComponent) {
            return "the dependency " + tool::Utf8(edge.first) + " -> " + tool::Utf8(edge.second) +
                   " closes a cycle but is in no listed cycle and no reported component";
        }
    }
    const auto exact = tool::EdgesOnCycles(graph);
    if (std::set<Edge>(exact.begin(), exact.end()) != onCycles || !std::is_sorted(exact.begin(), exact.end())) {
        return "EdgesOnCycles is not the set of dependencies that close a cycle";
    }

    if (exhaustive) {
        const std::set<Cycle> all = AllElementaryCycles(graph);
        for (const Cycle& cycle : all) {
            const bool listedCycle = std::binary_search(findings.cycles.begin(), findings.cycles.end(), cycle);
            // Looking up the first member is enough, since all members of a cycle lie in one
            // strongly connected component.
            if (!listedCycle && reportedIn.count(cycle.front()) == 0) {
                return "the cycle " + tool::CycleText(cycle) + " is neither listed nor in a reported component";
            }
        }
        // Comparing sizes suffices, because the listed cycles were shown above to be distinct,
        // elementary and present in the graph.
        if (!findings.truncated && all.size() != findings.cycles.size()) {
            return "a complete listing does not hold every elementary cycle";
        }
    }
    return std::string();
}

}  // namespace zant::test
