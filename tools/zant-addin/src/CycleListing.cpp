// The elementary cycles of strongly connected components, as far as a budget goes (Johnson's
// algorithm, iterative).
#include "CycleListing.h"

#include <algorithm>
#include <utility>

namespace zant::tool {

CycleLister::CycleLister(const IndexedGraph& graph, const CycleBudget& budget)
    : m_graph(graph),
      m_budget(budget),
      m_finder(graph),
      m_region(graph.dependencies.size(), 0),
      m_blocked(graph.dependencies.size(), 0),
      m_blockedBy(graph.dependencies.size()),
      m_isTouched(graph.dependencies.size(), 0)
{
}

bool CycleLister::ListComponent(const std::vector<std::size_t>& members)
{
    std::vector<std::vector<std::size_t>> parts{members};
    while (!parts.empty()) {
        const std::vector<std::size_t> part = std::move(parts.back());
        parts.pop_back();
        if (m_limit != CycleLimit::None || !Charge(part.size())) {
            return false;
        }
        const std::size_t region = m_nextRegion++;
        for (const std::size_t node : part) {
            m_region[node] = region;
        }
        if (!ListFrom(part.front(), region)) {
            return false;
        }
        // Every other cycle of the part avoids its smallest member. Finding the parts of the
        // rest costs its nodes and all their dependencies, charged before it is done.
        const std::vector<std::size_t> rest(part.begin() + 1, part.end());
        std::size_t cost = 0;
        for (const std::size_t node : rest) {
            cost += 2 + m_graph.dependencies[node].size();
        }
        if (!Charge(cost)) {
            return false;
        }
        const std::size_t restRegion = m_nextRegion++;
        for (const std::size_t node : rest) {
            m_region[node] = restRegion;
        }
        for (std::vector<std::size_t>& component : m_finder.Find(rest, m_region, restRegion)) {
            if (HoldsCycle(component)) {
                parts.push_back(std::move(component));
            }
        }
    }
    return m_limit == CycleLimit::None;
}

// A strongly connected component of more than one member, or a member that depends on itself.
bool CycleLister::HoldsCycle(const std::vector<std::size_t>& component) const
{
    const std::vector<std::size_t>& out = m_graph.dependencies[component.front()];
    return component.size() > 1 || std::binary_search(out.begin(), out.end(), component.front());
}

bool CycleLister::Charge(std::size_t steps)
{
    if (steps > m_budget.maxSteps - m_steps) {
        m_limit = CycleLimit::Steps;
        return false;
    }
    m_steps += steps;
    return true;
}

// Copying a cycle out is work as well, and what the listing's memory grows with.
bool CycleLister::Record(const std::vector<std::size_t>& path)
{
    if (m_cycles.size() >= m_budget.maxCycles) {
        m_limit = CycleLimit::Cycles;
        return false;
    }
    if (path.size() > m_budget.maxMembers - m_members) {
        m_limit = CycleLimit::Members;
        return false;
    }
    if (!Charge(path.size())) {
        return false;
    }
    m_members += path.size();
    m_cycles.push_back(path);
    return true;
}

void CycleLister::Block(std::size_t node)
{
    m_blocked[node] = 1;
    if (m_isTouched[node] == 0) {
        m_isTouched[node] = 1;
        m_touched.push_back(node);
    }
}

// Unblocks `node` and, through the B lists, every node that stayed blocked only because of it.
bool CycleLister::Unblock(std::size_t node)
{
    std::vector<std::size_t> pending{node};
    m_blocked[node] = 0;
    while (!pending.empty()) {
        const std::size_t current = pending.back();
        pending.pop_back();
        std::vector<std::size_t> waiting;
        waiting.swap(m_blockedBy[current]);
        for (const std::size_t other : waiting) {
            if (!Step()) {
                return false;
            }
            if (m_blocked[other] != 0) {
                m_blocked[other] = 0;
                pending.push_back(other);
            }
        }
    }
    return true;
}

// Johnson's search for the cycles through `start`, the smallest member of its region.
bool CycleLister::ListFrom(std::size_t start, std::size_t region)
{
    std::vector<Frame> walk{{start, 0, false}};
    std::vector<std::size_t> path{start};
    Block(start);
    bool finished = true;
    while (finished && !walk.empty()) {
        Frame& frame = walk.back();
        const std::vector<std::size_t>& out = m_graph.dependencies[frame.node];
        if (frame.next == out.size()) {
            const Frame done = frame;
            walk.pop_back();
            path.pop_back();
            finished = Leave(done, walk, region);
            continue;
        }
        if (!Step()) {
            finished = false;
            break;
        }
        const std::size_t next = out[frame.next++];
        if (m_region[next] != region) {
            continue;
        }
        if (next == start) {
            finished = Record(path);
            frame.closed = finished || frame.closed;
        } else if (m_blocked[next] == 0) {
            Block(next);
            walk.push_back({next, 0, false});
            path.push_back(next);
        }
    }
    ForgetBlocks();
    return finished;
}

// A node whose dependencies are all followed: one below which a cycle closed is unblocked and
// tells its parent; any other stays blocked until one of its dependencies is unblocked.
bool CycleLister::Leave(const Frame& done, std::vector<Frame>& walk, std::size_t region)
{
    if (done.closed) {
        if (!Unblock(done.node)) {
            return false;
        }
        if (!walk.empty()) {
            walk.back().closed = true;
        }
        return true;
    }
    for (const std::size_t next : m_graph.dependencies[done.node]) {
        if (m_region[next] == region) {
            if (!Step()) {
                return false;
            }
            m_blockedBy[next].push_back(done.node);
        }
    }
    return true;
}

// Only nodes blocked during one start hold state; each was a step to reach.
void CycleLister::ForgetBlocks()
{
    for (const std::size_t node : m_touched) {
        m_blocked[node] = 0;
        m_isTouched[node] = 0;
        m_blockedBy[node].clear();
    }
    m_touched.clear();
}

}  // namespace zant::tool
