// The cycle listing past its budget: every dependency that closes a cycle is still in a listed
// one, so nothing the loading walk can warn about goes missing however many cycles there are.
#include "DependencyGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zant::tool {
namespace {

// The edges inside strongly connected parts, found the slow way: u -> v closes a cycle when u
// can be reached back from v.
std::set<std::pair<std::wstring, std::wstring>> EdgesOnCycles(const Graph& graph)
{
    std::set<std::pair<std::wstring, std::wstring>> edges;
    for (const auto& node : graph) {
        for (const std::wstring& to : node.second.dependencies) {
            std::set<std::wstring> seen{to};
            std::vector<std::wstring> stack{to};
            while (!stack.empty()) {
                const std::wstring at = stack.back();
                stack.pop_back();
                if (graph.count(at) == 0) {
                    continue;
                }
                for (const std::wstring& next : graph.at(at).dependencies) {
                    if (seen.insert(next).second) {
                        stack.push_back(next);
                    }
                }
            }
            if (seen.count(node.first) != 0) {
                edges.insert({node.first, to});
            }
        }
    }
    return edges;
}

TEST(DependencyGraph, EveryCycleEdgeIsListedWhateverTheBudget)
{
    Graph complete;
    const std::vector<std::wstring> ids = {L"A", L"B", L"C", L"D", L"E", L"F"};
    for (const std::wstring& id : ids) {
        for (const std::wstring& other : ids) {
            if (other != id) {
                complete[id].dependencies.push_back(other);
            }
        }
    }
    Graph mixed;
    mixed[L"A"].dependencies = {L"B", L"Gone"};
    mixed[L"B"].dependencies = {L"C"};
    mixed[L"C"].dependencies = {L"A", L"D"};
    mixed[L"D"].dependencies = {L"D", L"E"};
    mixed[L"E"].dependencies = {L"C", L"F"};
    mixed[L"F"].dependencies = {};

    const CycleBudget budgets[] = {{1, 2000000}, {1000, 3}, {2, 50}, CycleBudget()};
    for (const Graph& graph : {complete, mixed}) {
        for (const CycleBudget& budget : budgets) {
            const GraphFindings findings = AnalyseGraph(graph, budget);
            const auto listed = CycleEdges(findings.cycles);
            using Edges = std::set<std::pair<std::wstring, std::wstring>>;
            EXPECT_EQ(Edges(listed.begin(), listed.end()), EdgesOnCycles(graph))
                << budget.maxCycles << " " << budget.maxSteps;
            for (const Cycle& cycle : findings.cycles) {
                // Elementary and in its canonical rotation.
                EXPECT_EQ(std::set<std::wstring>(cycle.begin(), cycle.end()).size(), cycle.size());
                EXPECT_EQ(*std::min_element(cycle.begin(), cycle.end()), cycle.front());
            }
        }
    }
    // In full: the elementary cycles of `mixed`, each once.
    const GraphFindings full = AnalyseGraph(mixed);
    EXPECT_FALSE(full.truncated);
    std::vector<std::string> texts;
    for (const Cycle& cycle : full.cycles) {
        texts.push_back(CycleText(cycle));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"A -> B -> C -> A", "C -> D -> E -> C", "D -> D"}));
    EXPECT_EQ(full.missing, (std::vector<std::pair<std::wstring, std::wstring>>{{L"A", L"Gone"}}));
    // The complete graph on six has sum over k of C(6,k)(k-1)! = 409 elementary cycles.
    EXPECT_EQ(AnalyseGraph(complete, {100000, 100000000}).cycles.size(), 409u);
}

}  // namespace
}  // namespace zant::tool
