// The dependency graph of the registered add-ins: missing dependencies and cycles.
#include "DependencyGraph.h"

#include "CycleListing.h"
#include "StrongComponents.h"
#include "Table.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace zant::tool {

// Analyses the add-in graph and renders what it finds. AnalyseGraph first collects dependencies
// that are not registered, then numbers the graph, splits it into strongly connected components
// and counts the dependencies inside each. Components with at least one go to a single
// CycleLister, smallest first, until its budget runs out; those not finished are reported whole
// instead. EdgesOnCycles works from the components alone, so it needs no budget and misses no edge
// when a listing would be cut short.
std::string CycleLimitText(CycleLimit limit, const CycleBudget& budget)
{
    switch (limit) {
    case CycleLimit::Cycles: return std::to_string(budget.maxCycles) + " cycles";
    case CycleLimit::Members: return std::to_string(budget.maxMembers) + " members";
    case CycleLimit::Steps: return std::to_string(budget.maxSteps) + " steps";
    case CycleLimit::None: break;
    }
    return "none";
}

std::string CycleText(const Cycle& cycle)
{
    std::vector<std::string> members;
    for (const std::wstring& id : cycle) {
        members.push_back(Utf8(id));
    }
    // Repeating the first member shows the closing edge: {A, B} reads "A -> B -> A" and a
    // self-dependency {A} reads "A -> A". The check keeps front() off an empty cycle.
    if (!cycle.empty()) {
        members.push_back(Utf8(cycle.front()));
    }
    return Join(members, " -> ");
}

std::vector<std::pair<std::wstring, std::wstring>> CycleEdges(const std::vector<Cycle>& cycles)
{
    // Cycles can share edges; the set keeps one copy of each and yields them in ascending order.
    std::set<std::pair<std::wstring, std::wstring>> edges;
    for (const Cycle& cycle : cycles) {
        for (std::size_t i = 0; i < cycle.size(); ++i) {
            // The modulo closes the cycle: with three members, i = 2 pairs the last with index 3 %
            // 3 = 0. A single member pairs with itself, and an empty cycle never reaches the
            // division.
            edges.insert({cycle[i], cycle[(i + 1) % cycle.size()]});
        }
    }
    return {edges.begin(), edges.end()};
}

namespace {

// Each node's component among the components given.
std::vector<std::size_t> ComponentOf(const std::vector<std::vector<std::size_t>>& components, std::size_t nodes)
{
    // The components must cover every node, because one left out would keep 0 and look like a
    // member of the first component.
    std::vector<std::size_t> of(nodes, 0);
    for (std::size_t component = 0; component < components.size(); ++component) {
        for (const std::size_t member : components[component]) {
            of[member] = component;
        }
    }
    return of;
}

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> EdgesOnCycles(const Graph& graph)
{
    const IndexedGraph indexed = IndexGraph(graph);
    const std::vector<std::size_t> of = ComponentOf(FindStrongComponents(indexed), indexed.ids.size());
    std::vector<std::pair<std::wstring, std::wstring>> edges;
    // Nodes and their dependencies are numbered in id order, so the edges come out ascending.
    for (std::size_t node = 0; node < indexed.ids.size(); ++node) {
        for (const std::size_t dependency : indexed.dependencies[node]) {
            // Members of one component can all reach each other, so a dependency between two of
            // them has a way back and closes a cycle. A self-dependency passes too, as both ends
            // are the same node.
            if (of[dependency] == of[node]) {
                edges.push_back({*indexed.ids[node], *indexed.ids[dependency]});
            }
        }
    }
    return edges;
}

namespace {

// Every (add-in, dependency) whose dependency is not registered, in the graph's order.
std::vector<std::pair<std::wstring, std::wstring>> MissingDependencies(const Graph& graph)
{
    std::vector<std::pair<std::wstring, std::wstring>> missing;
    for (const auto& node : graph) {
        for (const std::wstring& dependency : node.second.dependencies) {
            if (graph.count(dependency) == 0) {
                missing.push_back({node.first, dependency});
            }
        }
    }
    return missing;
}

// How many dependencies lie inside each component, self-dependencies included.
std::vector<std::size_t> DependenciesInside(const IndexedGraph& indexed, const std::vector<std::size_t>& of,
                                            std::size_t components)
{
    std::vector<std::size_t> inside(components, 0);
    for (std::size_t node = 0; node < indexed.ids.size(); ++node) {
        for (const std::size_t dependency : indexed.dependencies[node]) {
            // A dependency counts for the component of its source, and only if it stays there.
            // With A -> B, B -> A and B -> C, the component {A, B} gets 2 and {C} gets 0.
            inside[of[node]] += of[dependency] == of[node] ? 1 : 0;
        }
    }
    return inside;
}

// The components that hold a cycle (those with a dependency inside), the smallest first, so that
// one large knot cannot spend the budget that the small cycles beside it need.
std::vector<std::size_t> CyclicComponents(const std::vector<std::vector<std::size_t>>& members,
                                          const std::vector<std::size_t>& inside)
{
    std::vector<std::size_t> cyclic;
    for (std::size_t component = 0; component < members.size(); ++component) {
        // A lone node without a self-dependency has a count of 0 and is left out, since it has no
        // cycle to list.
        if (inside[component] != 0) {
            cyclic.push_back(component);
        }
    }
    std::sort(cyclic.begin(), cyclic.end(), [&](std::size_t a, std::size_t b) {
        // Equal counts are decided by the first member, which differs between components because
        // they share no node, so the order is the same on every run.
        return std::tie(inside[a], members[a].front()) < std::tie(inside[b], members[b].front());
    });
    return cyclic;
}

// The listed cycles as ids, ascending.
std::vector<Cycle> CyclesById(const IndexedGraph& indexed, const std::vector<std::vector<std::size_t>>& listed)
{
    std::vector<Cycle> cycles;
    for (const std::vector<std::size_t>& numbers : listed) {
        Cycle cycle;
        cycle.reserve(numbers.size());
        for (const std::size_t member : numbers) {
            cycle.push_back(*indexed.ids[member]);
        }
        cycles.push_back(std::move(cycle));
    }
    // The lister's order follows component size and its search, so the cycles are sorted again by
    // their ids.
    std::sort(cycles.begin(), cycles.end());
    return cycles;
}

}  // namespace

GraphFindings AnalyseGraph(const Graph& graph, const CycleBudget& budget)
{
    GraphFindings findings;
    findings.missing = MissingDependencies(graph);

    const IndexedGraph indexed = IndexGraph(graph);
    const std::vector<std::vector<std::size_t>> members = FindStrongComponents(indexed);
    const std::vector<std::size_t> inside =
        DependenciesInside(indexed, ComponentOf(members, indexed.ids.size()), members.size());
    // One lister serves all components, so steps, cycles and members used by one are gone for the
    // next. It keeps references to the graph and budget, which must stay alive while it is used.
    CycleLister lister(indexed, budget);
    for (const std::size_t component : CyclicComponents(members, inside)) {
        // After the first limit is hit, every later call fails at once, so all remaining
        // components are reported here too. Cycles already listed from the interrupted component
        // stay in the findings.
        if (!lister.ListComponent(members[component])) {
            CycleComponent reported;
            for (const std::size_t member : members[component]) {
                reported.members.push_back(*indexed.ids[member]);
            }
            reported.dependencies = inside[component];
            findings.components.push_back(std::move(reported));
        }
    }
    findings.cycles = CyclesById(indexed, lister.Cycles());
    // Components were added in order of size; this puts them in id order. front() is valid because
    // each has at least one member.
    std::sort(findings.components.begin(), findings.components.end(),
              [](const CycleComponent& a, const CycleComponent& b) { return a.members.front() < b.members.front(); });
    findings.truncated = !findings.components.empty();
    findings.limit = lister.Limit();
    findings.steps = lister.Steps();
    return findings;
}

}  // namespace zant::tool
