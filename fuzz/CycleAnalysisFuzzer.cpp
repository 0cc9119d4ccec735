// libFuzzer target of the zant-addin tool's cycle analysis: the bytes make a small graph of ids
// and a budget; every analysis is checked against the slow oracle of the graph tests (the
// listed cycles are real, the components whole, the budget held, every dependency closing a
// cycle on a listed cycle or inside a reported component, and nothing left out that was not).
#include "CycleOracle.h"
#include "DependencyGraph.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Ids that sort in interesting ways: the empty id, a prefix before its extension, case, text
// beyond ASCII and beyond U+FFFF. Those past the graph's size are dependencies not registered.
const wchar_t* const kIds[] = {L"", L"A", L"AA", L"B", L"a", L"\u00C4", L"\u4E2D", L"\U0001F600", L"Z"};
constexpr std::size_t kIdCount = sizeof(kIds) / sizeof(kIds[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    // Byte 0: how many ids are registered (1 to 8). Bytes 1 to 3: the budget, from none at all
    // to more than these graphs need, so that both stopped and complete listings are checked.
    const std::size_t registered = 1 + data[0] % (kIdCount - 1);
    zant::tool::CycleBudget budget;
    budget.maxCycles = data[1] == 255 ? 1000000 : data[1];
    budget.maxSteps = data[2] == 255 ? 100000000 : std::size_t(data[2]) * 16;
    budget.maxMembers = data[3] == 255 ? 1000000 : data[3];
    zant::tool::Graph graph;
    for (std::size_t i = 0; i < registered; ++i) {
        graph[kIds[i]];
    }
    // Then a dependency for each pair of bytes: (add-in, dependency), duplicates and all.
    for (std::size_t i = 4; i + 1 < size; i += 2) {
        graph[kIds[data[i] % registered]].dependencies.push_back(kIds[data[i + 1] % kIdCount]);
    }

    const zant::tool::GraphFindings findings = zant::tool::AnalyseGraph(graph, budget);
    const std::string fault = zant::test::CycleFindingsFault(graph, budget, findings, true);
    if (!fault.empty()) {
        std::fprintf(stderr, "CycleAnalysisFuzzer: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
