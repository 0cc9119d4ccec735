// The elementary cycles of strongly connected components, as far as a budget goes (Johnson's
// algorithm, iterative).
#pragma once

#include "DependencyGraph.h"
#include "StrongComponents.h"

#include <cstddef>
#include <vector>

namespace zant::tool {

/// Lists elementary cycles component by component; one budget holds across all the calls.
/// As in Johnson's algorithm, the cycles through a component's smallest member are listed
/// first, then that member is taken away and the same is done in each strongly connected part
/// of what remains; its blocking keeps the work between two cycles found linear in the part, so
/// the steps go into cycles rather than into paths that lead nowhere.
class CycleLister {
public:
    /// The graph and the budget must outlive the lister.
    CycleLister(const IndexedGraph& graph, const CycleBudget& budget);

    /// Lists every elementary cycle of one strongly connected component (its members
    /// ascending), each once, from its smallest member. False when a limit stopped it first;
    /// what was listed stays listed, and every later call returns false at once.
    bool ListComponent(const std::vector<std::size_t>& members);

    /// Each cycle's members in dependency order, the smallest first.
    const std::vector<std::vector<std::size_t>>& Cycles() const { return m_cycles; }
    CycleLimit Limit() const { return m_limit; }
    std::size_t Steps() const { return m_steps; }

private:
    // One node of the search from a start: where it stands in its dependencies, and whether a
    // cycle back to the start was found below it.
    struct Frame {
        std::size_t node;
        std::size_t next;
        bool closed;
    };

    bool ListFrom(std::size_t start, std::size_t region);
    bool Leave(const Frame& done, std::vector<Frame>& walk, std::size_t region);
    void ForgetBlocks();
    bool HoldsCycle(const std::vector<std::size_t>& component) const;
    bool Charge(std::size_t steps);
    bool Step() { return Charge(1); }
    bool Record(const std::vector<std::size_t>& path);
    void Block(std::size_t node);
    bool Unblock(std::size_t node);

    const IndexedGraph& m_graph;
    const CycleBudget& m_budget;
    ComponentFinder m_finder;
    std::vector<std::size_t> m_region;  // the part a node was last put in; the search stays in one
    std::size_t m_nextRegion = 1;
    std::vector<char> m_blocked;
    std::vector<std::vector<std::size_t>> m_blockedBy;  // Johnson's B lists
    std::vector<std::size_t> m_touched;                 // blocked at some time during one start
    std::vector<char> m_isTouched;
    std::vector<std::vector<std::size_t>> m_cycles;
    std::size_t m_members = 0;
    std::size_t m_steps = 0;
    CycleLimit m_limit = CycleLimit::None;
};

}  // namespace zant::tool
