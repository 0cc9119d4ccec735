// The dependency graph of the registered add-ins: missing dependencies and cycles.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zant::tool {

struct GraphNode {
    std::vector<std::wstring> dependencies;  // ascending, as the manager walks them
    bool intrinsic = false;
    bool loadAtStartUp = false;
};

using Graph = std::map<std::wstring, GraphNode>;

/// One elementary cycle: its members in dependency order, starting at the smallest id; the
/// first member follows the last.
using Cycle = std::vector<std::wstring>;

/// A strongly connected component whose listing the budget stopped, so that its elementary
/// cycles may not all be listed. Every dependency between two of its members closes a cycle.
struct CycleComponent {
    std::vector<std::wstring> members;  // ascending
    std::size_t dependencies = 0;       // the dependencies between members, self-dependencies included
};

/// The limit that stopped the listing of cycles.
enum class CycleLimit { None, Cycles, Members, Steps };

/// The listing of elementary cycles, whose number can grow exponentially with the graph, stops
/// at the first of these limits; finding the strongly connected components before it is linear
/// and not counted.
struct CycleBudget {
    std::size_t maxCycles = 1000;
    std::size_t maxSteps = 2000000;  // dependencies followed, blocks undone and members recorded
    std::size_t maxMembers = 100000;  // the members of all listed cycles together
};

struct GraphFindings {
    std::vector<std::pair<std::wstring, std::wstring>> missing;  // (add-in, dependency not registered)
    std::vector<Cycle> cycles;                                    // each once, ascending
    /// The components whose cycles were not all listed, ascending by first member. Every
    /// dependency that closes a cycle lies on a listed cycle or inside one of these.
    std::vector<CycleComponent> components;
    /// The listing stopped at a limit of the budget; then `components` is not empty.
    bool truncated = false;
    CycleLimit limit = CycleLimit::None;
    std::size_t steps = 0;  // spent listing, never more than the budget's maxSteps
};

/// Missing dependencies, then strongly connected components, then the elementary cycles of the
/// components, smallest components first, as far as the budget goes. Iterative throughout: any
/// depth of graph runs on the default stack.
GraphFindings AnalyseGraph(const Graph& graph, const CycleBudget& budget = CycleBudget());

/// The limit as the budget states it ("1000 cycles", "100000 members", "2000000 steps"), or
/// "none".
std::string CycleLimitText(CycleLimit limit, const CycleBudget& budget = CycleBudget());

/// "A -> B -> A".
std::string CycleText(const Cycle& cycle);

/// The edges (add-in, dependency) of the given cycles, ascending.
std::vector<std::pair<std::wstring, std::wstring>> CycleEdges(const std::vector<Cycle>& cycles);

/// Every edge (add-in, dependency) that closes a cycle of the graph, ascending: those between two
/// members of one strongly connected component. Linear in the graph's size.
std::vector<std::pair<std::wstring, std::wstring>> EdgesOnCycles(const Graph& graph);

}  // namespace zant::tool
