// The zant-addin tool's cycle analysis on graphs far larger than its listing can take: the
// chain and the star that overflowed the stack, the knot and the complete graph whose listing had
// no bound. Counters: the steps spent, the cycles and members listed, the members reported.
#include "DependencyGraph.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using zant::tool::Graph;

std::wstring Id(std::size_t n)
{
    return L"N" + std::to_wstring(n);
}

// Add-in i depends on i + 1, ..., i + `width`, modulo `count` when `closed`.
Graph Circle(std::size_t count, std::size_t width, bool closed)
{
    Graph graph;
    for (std::size_t i = 0; i < count; ++i) {
        auto& node = graph[Id(i)];
        for (std::size_t step = 1; step <= width; ++step) {
            if (closed || i + step < count) {
                node.dependencies.push_back(Id((i + step) % count));
            }
        }
    }
    return graph;
}

Graph StarBothWays(std::size_t leaves)
{
    Graph graph;
    for (std::size_t i = 0; i < leaves; ++i) {
        graph[L"Hub"].dependencies.push_back(Id(i));
        graph[Id(i)].dependencies = {L"Hub"};
    }
    return graph;
}

void Analyse(benchmark::State& state, const Graph& graph)
{
    zant::tool::GraphFindings findings;
    for (auto _ : state) {
        findings = zant::tool::AnalyseGraph(graph);
        benchmark::DoNotOptimize(findings);
    }
    std::size_t listed = 0;
    for (const auto& cycle : findings.cycles) {
        listed += cycle.size();
    }
    std::size_t reported = 0;
    for (const auto& component : findings.components) {
        reported += component.members.size();
    }
    state.counters["steps"] = static_cast<double>(findings.steps);
    state.counters["cycles"] = static_cast<double>(findings.cycles.size());
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["reported"] = static_cast<double>(reported);
}

void Chain50000(benchmark::State& state) { Analyse(state, Circle(50000, 1, false)); }
void Circle50000(benchmark::State& state) { Analyse(state, Circle(50000, 1, true)); }
void StarBothWays50000(benchmark::State& state) { Analyse(state, StarBothWays(49999)); }
void Knot10000(benchmark::State& state) { Analyse(state, Circle(10000, 2, true)); }
void Complete400(benchmark::State& state) { Analyse(state, Circle(400, 399, true)); }

BENCHMARK(Chain50000)->Unit(benchmark::kMillisecond);
BENCHMARK(Circle50000)->Unit(benchmark::kMillisecond);
BENCHMARK(StarBothWays50000)->Unit(benchmark::kMillisecond);
BENCHMARK(Knot10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Complete400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
