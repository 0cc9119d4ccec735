// The dependency graph as numbers, and its strongly connected components (Tarjan's, iterative).
#include "StrongComponents.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zant::tool {
namespace {

// Finds groups of add-ins that depend on each other in a circle. IndexGraph first turns the graph
// into numbers; ComponentFinder::Find then walks them depth first, and PopComponent takes each
// finished group off the stack. The finder's three work arrays cover the whole graph and are
// shared by successive calls, so Find must leave them as it found them. This value marks a node
// not yet entered.
constexpr std::size_t kUnvisited = static_cast<std::size_t>(-1);

// The component whose root is `root`: the nodes above it on Tarjan's stack, taken off it, ascending.
std::vector<std::size_t> PopComponent(std::size_t root, std::vector<std::size_t>& stack, std::vector<char>& onStack)
{
    // `root` must be on the stack, or the loop would run past its bottom. With 4, 7, 2, 5 and root
    // 7 it takes 5, 2 and 7, returns 2, 5, 7 and leaves 4.
    std::vector<std::size_t> component;
    std::size_t member;
    do {
        member = stack.back();
        stack.pop_back();
        onStack[member] = 0;
        component.push_back(member);
    } while (member != root);
    std::sort(component.begin(), component.end());
    return component;
}

}  // namespace

IndexedGraph IndexGraph(const Graph& graph)
{
    IndexedGraph indexed;
    // The views and the pointers in `ids` refer to the graph's own keys, so the graph must outlive
    // the result. All nodes are numbered before any dependency is looked up, as one may name a
    // later node.
    std::unordered_map<std::wstring_view, std::size_t> number;
    number.reserve(graph.size());
    for (const auto& node : graph) {
        number.emplace(node.first, indexed.ids.size());
        indexed.ids.push_back(&node.first);
    }
    indexed.dependencies.reserve(graph.size());
    for (const auto& node : graph) {
        std::vector<std::size_t> out;
        out.reserve(node.second.dependencies.size());
        for (const std::wstring& dependency : node.second.dependencies) {
            const auto found = number.find(dependency);
            if (found != number.end()) {
                out.push_back(found->second);
            }
        }
        // The manager's sets are ascending and distinct already; a graph made by hand may not be.
        std::sort(out.begin(), out.end());
        // unique drops only neighbouring repeats, hence the sort first: 3, 1, 3 becomes 1, 3.
        out.erase(std::unique(out.begin(), out.end()), out.end());
        indexed.dependencies.push_back(std::move(out));
    }
    return indexed;
}

ComponentFinder::ComponentFinder(const IndexedGraph& graph)
    : m_graph(graph),
      m_index(graph.dependencies.size(), kUnvisited),
      m_low(graph.dependencies.size(), 0),
      m_onStack(graph.dependencies.size(), 0)
{
}

std::vector<std::vector<std::size_t>> ComponentFinder::Find(const std::vector<std::size_t>& nodes,
                                                            const std::vector<std::size_t>& region,
                                                            std::size_t regionId)
{
    std::vector<std::vector<std::size_t>> found;
    std::vector<std::size_t> stack;
    // The depth-first walk keeps its own stack of (node, next dependency to follow).
    std::vector<std::pair<std::size_t, std::size_t>> walk;
    std::size_t counter = 0;
    const auto enter = [&](std::size_t node) {
        m_index[node] = m_low[node] = counter++;
        stack.push_back(node);
        m_onStack[node] = 1;
        walk.push_back({node, 0});
    };
    for (const std::size_t root : nodes) {
        if (m_index[root] != kUnvisited) {
            continue;
        }
        enter(root);
        while (!walk.empty()) {
            const std::size_t node = walk.back().first;
            const std::vector<std::size_t>& out = m_graph.dependencies[node];
            if (walk.back().second < out.size()) {
                // The position moves on before enter, which may reallocate `walk` and makes
                // another node the top; this node later resumes at its next dependency.
                const std::size_t next = out[walk.back().second++];
                if (region[next] != regionId) {
                    continue;
                }
                if (m_index[next] == kUnvisited) {
                    // A visited node that is off the stack belongs to a finished component and
                    // must not lower this one.
                    enter(next);
                } else if (m_onStack[next] != 0) {
                    m_low[node] = std::min(m_low[node], m_index[next]);
                }
                continue;
            }
            walk.pop_back();
            if (!walk.empty()) {
                const std::size_t parent = walk.back().first;
                m_low[parent] = std::min(m_low[parent], m_low[node]);
            }
            // Nothing below reached an earlier node, so this one is a root. For 0→1→2→1, node 2
            // gets low 1; node 1 then yields {1, 2}, and 0 yields {0}.
            if (m_low[node] == m_index[node]) {
                found.push_back(PopComponent(node, stack, m_onStack));
            }
        }
    }
    // Only the index needs resetting: enter sets m_low and PopComponent clears m_onStack. A node
    // reached but not listed in `nodes` would stay marked as visited for the next call.
    for (const std::size_t node : nodes) {
        m_index[node] = kUnvisited;
    }
    return found;
}

std::vector<std::vector<std::size_t>> FindStrongComponents(const IndexedGraph& graph)
{
    std::vector<std::size_t> all(graph.dependencies.size());
    for (std::size_t node = 0; node < all.size(); ++node) {
        all[node] = node;
    }
    // One region for all nodes, so no dependency is filtered out.
    const std::vector<std::size_t> region(all.size(), 0);
    return ComponentFinder(graph).Find(all, region, 0);
}

}  // namespace zant::tool
