// The cycle analysis: elementary cycles in full on small graphs; past its budget, every
// dependency that closes a cycle still on a listed cycle or inside a reported component, so that
// nothing the loading walk can warn about goes missing; bounded work and no recursion on large
// graphs.
#include "CycleOracle.h"
#include "DependencyGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

namespace zant::tool {
namespace {

using test::CycleFindingsFault;

std::wstring Id(std::size_t n)
{
    return L"N" + std::to_wstring(n);
}

// Every one of `count` add-ins depends on every other.
Graph Complete(std::size_t count)
{
    Graph graph;
    for (std::size_t i = 0; i < count; ++i) {
        GraphNode& node = graph[Id(i)];
        for (std::size_t j = 0; j < count; ++j) {
            if (j != i) {
                node.dependencies.push_back(Id(j));
            }
        }
    }
    return graph;
}

// Add-in i depends on i + step for each step, modulo `count` when `closed`.
Graph Circle(std::size_t count, const std::vector<std::size_t>& steps, bool closed)
{
    Graph graph;
    for (std::size_t i = 0; i < count; ++i) {
        GraphNode& node = graph[Id(i)];
        for (const std::size_t step : steps) {
            if (closed || i + step < count) {
                node.dependencies.push_back(Id((i + step) % count));
            }
        }
    }
    return graph;
}

// A hub that depends on every leaf, and with `back` every leaf on the hub.
Graph Star(std::size_t leaves, bool back)
{
    Graph graph;
    GraphNode& hub = graph[L"Hub"];
    for (std::size_t i = 0; i < leaves; ++i) {
        hub.dependencies.push_back(Id(i));
        graph[Id(i)].dependencies = back ? std::vector<std::wstring>{L"Hub"} : std::vector<std::wstring>{};
    }
    return graph;
}

Graph Mixed()
{
    Graph mixed;
    mixed[L"A"].dependencies = {L"B", L"Gone"};
    mixed[L"B"].dependencies = {L"C"};
    mixed[L"C"].dependencies = {L"A", L"D"};
    mixed[L"D"].dependencies = {L"D", L"E"};
    mixed[L"E"].dependencies = {L"C", L"F"};
    mixed[L"F"].dependencies = {};
    return mixed;
}

// Small random graphs with self-dependencies, unregistered ids and dependencies written twice;
// the generator's raw output, so that every platform draws the same graphs.
Graph Random(unsigned seed)
{
    std::mt19937 random(seed);
    const std::size_t count = 3 + random() % 7;
    Graph graph;
    for (std::size_t i = 0; i < count; ++i) {
        GraphNode& node = graph[Id(i)];
        const std::size_t degree = random() % 5;
        for (std::size_t k = 0; k < degree; ++k) {
            node.dependencies.push_back(Id(random() % (count + 1)));  // Id(count) is not registered
        }
    }
    return graph;
}

std::size_t Members(const std::vector<Cycle>& cycles)
{
    std::size_t members = 0;
    for (const Cycle& cycle : cycles) {
        members += cycle.size();
    }
    return members;
}

TEST(DependencyGraph, ListsEveryElementaryCycleOfSmallGraphs)
{
    const GraphFindings full = AnalyseGraph(Mixed());
    EXPECT_FALSE(full.truncated);
    EXPECT_EQ(full.limit, CycleLimit::None);
    EXPECT_TRUE(full.components.empty());
    std::vector<std::string> texts;
    for (const Cycle& cycle : full.cycles) {
        texts.push_back(CycleText(cycle));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"A -> B -> C -> A", "C -> D -> E -> C", "D -> D"}));
    EXPECT_EQ(full.missing, (std::vector<std::pair<std::wstring, std::wstring>>{{L"A", L"Gone"}}));
    // The complete graph on six has sum over k of C(6,k)(k-1)! = 409 elementary cycles.
    EXPECT_EQ(AnalyseGraph(Complete(6), {100000, 100000000, 100000}).cycles.size(), 409u);
    EXPECT_TRUE(AnalyseGraph(Graph()).cycles.empty());
}

TEST(DependencyGraph, KeepsItsPromisesWhateverTheBudget)
{
    struct Case {
        std::string name;
        Graph graph;
    };
    Graph figureEight;  // two cycles through one add-in
    figureEight[L"A"].dependencies = {L"B", L"C"};
    figureEight[L"B"].dependencies = {L"A"};
    figureEight[L"C"].dependencies = {L"D"};
    figureEight[L"D"].dependencies = {L"A"};
    Graph bridged = Complete(4);  // two knots, one depending on the other
    for (const auto& node : Circle(3, {1}, true)) {
        bridged[L"X" + node.first].dependencies = {L"X" + node.second.dependencies.front()};
    }
    bridged[L"N0"].dependencies.push_back(L"XN0");
    std::vector<Case> cases = {
        {"Mixed", Mixed()},
        {"Complete6", Complete(6)},
        {"FigureEight", figureEight},
        {"Bridged", bridged},
        {"CircleWithChords", Circle(12, {1, 3}, true)},
        {"Chain", Circle(6, {1}, false)},
        {"StarBothWays", Star(7, true)},
    };
    for (unsigned seed = 0; seed < 40; ++seed) {
        cases.push_back({"Random" + std::to_string(seed), Random(seed)});
    }
    const CycleBudget budgets[] = {{0, 2000000, 100000}, {1, 2000000, 100000}, {2, 50, 100000}, {1000, 3, 100000},
                                   {1000, 40, 100000},   {1000, 2000000, 5},   CycleBudget()};
    for (const Case& each : cases) {
        for (const CycleBudget& budget : budgets) {
            const GraphFindings findings = AnalyseGraph(each.graph, budget);
            EXPECT_EQ(CycleFindingsFault(each.graph, budget, findings, true), "")
                << each.name << ", budget " << budget.maxCycles << " cycles, " << budget.maxSteps << " steps, "
                << budget.maxMembers << " members";
        }
    }
}

TEST(DependencyGraph, SmallCyclesAreListedBeforeALargeKnotSpendsTheBudget)
{
    Graph graph = Complete(7);  // 1,172 elementary cycles
    graph[L"X"].dependencies = {L"Y"};
    graph[L"Y"].dependencies = {L"X"};
    graph[L"Z"].dependencies = {L"Z"};
    const CycleBudget budget{20, 2000000, 100000};
    const GraphFindings findings = AnalyseGraph(graph, budget);
    EXPECT_EQ(CycleFindingsFault(graph, budget, findings, true), "");
    EXPECT_EQ(findings.limit, CycleLimit::Cycles);
    ASSERT_EQ(findings.components.size(), 1u);
    EXPECT_EQ(findings.components.front().members.size(), 7u);
    EXPECT_EQ(findings.components.front().dependencies, 42u);
    EXPECT_EQ(findings.cycles.size(), 20u);
    EXPECT_TRUE(std::count(findings.cycles.begin(), findings.cycles.end(), Cycle{L"X", L"Y"}) == 1);
    EXPECT_TRUE(std::count(findings.cycles.begin(), findings.cycles.end(), Cycle{L"Z"}) == 1);
}

// Graphs far larger than the listing can take, built in memory: the analysis recurses nowhere
// (these run on the default stack), spends at most its budget and keeps what it lists within the
// budget's members; a large knot is reported whole.
TEST(DependencyGraph, LargeGraphsStayWithinTheBudgetOnTheDefaultStack)
{
    struct Case {
        const char* name;
        std::function<Graph()> make;
        std::size_t cycles;          // listed
        std::size_t knot;            // members of the one reported component, 0 for none
        CycleLimit limit;
        std::size_t edgesOnCycles;
    };
    const Case cases[] = {
        {"Chain50000", [] { return Circle(50000, {1}, false); }, 0, 0, CycleLimit::None, 0},
        {"Circle50000", [] { return Circle(50000, {1}, true); }, 1, 0, CycleLimit::None, 50000},
        {"StarOut50000", [] { return Star(49999, false); }, 0, 0, CycleLimit::None, 0},
        {"StarBothWays50000", [] { return Star(49999, true); }, 1000, 50000, CycleLimit::Cycles, 99998},
        // Each of 10,000 add-ins depends on the next two: more cycles than atoms in the universe.
        {"Knot10000", [] { return Circle(10000, {1, 2}, true); }, 10, 10000, CycleLimit::Members, 20000},
        // Depth first, the first cycles found run through nearly all 400: the members limit comes first.
        {"Complete400", [] { return Complete(400); }, 448, 400, CycleLimit::Members, 159600},
    };
    const CycleBudget budget;
    for (const Case& each : cases) {
        const Graph graph = each.make();
        const GraphFindings findings = AnalyseGraph(graph, budget);
        EXPECT_EQ(findings.cycles.size(), each.cycles) << each.name;
        EXPECT_EQ(findings.limit, each.limit) << each.name;
        EXPECT_LE(findings.steps, budget.maxSteps) << each.name;
        EXPECT_LE(Members(findings.cycles), budget.maxMembers) << each.name;
        ASSERT_EQ(findings.components.size(), each.knot == 0 ? 0u : 1u) << each.name;
        if (each.knot != 0) {
            EXPECT_EQ(findings.components.front().members.size(), each.knot) << each.name;
            EXPECT_EQ(findings.components.front().dependencies, each.edgesOnCycles) << each.name;
        }
        EXPECT_EQ(EdgesOnCycles(graph).size(), each.edgesOnCycles) << each.name;
    }
    // The one cycle through all 50,000 is listed whole.
    EXPECT_EQ(AnalyseGraph(Circle(50000, {1}, true)).cycles.front().size(), 50000u);
}

}  // namespace
}  // namespace zant::tool
