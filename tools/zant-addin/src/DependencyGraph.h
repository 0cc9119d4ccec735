// The dependency graph of the registered add-ins: missing dependencies and cycles.
#pragma once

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

struct GraphFindings {
    std::vector<std::pair<std::wstring, std::wstring>> missing;  // (add-in, dependency not registered)
    std::vector<Cycle> cycles;                                    // each once, ascending
    /// The listing of every elementary cycle stopped at a budget (their number can grow
    /// exponentially with the graph); every dependency that closes a cycle is still in a listed one.
    bool truncated = false;
};

struct CycleBudget {
    std::size_t maxCycles = 1000;
    std::size_t maxSteps = 2000000;
};

GraphFindings AnalyseGraph(const Graph& graph, const CycleBudget& budget = CycleBudget());

/// "A -> B -> A".
std::string CycleText(const Cycle& cycle);

/// The edges (add-in, dependency) that lie on some cycle.
std::vector<std::pair<std::wstring, std::wstring>> CycleEdges(const std::vector<Cycle>& cycles);

}  // namespace zant::tool
