// The dependency graph as numbers, and its strongly connected components (Tarjan's, iterative).
#pragma once

#include "DependencyGraph.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zant::tool {

/// The registered add-ins numbered in ascending id order, each with its registered
/// dependencies as numbers, ascending and each once. Dependencies that are not registered are
/// left out. The ids point into the graph it was made from.
struct IndexedGraph {
    std::vector<const std::wstring*> ids;
    std::vector<std::vector<std::size_t>> dependencies;
};

IndexedGraph IndexGraph(const Graph& graph);

/// Tarjan's algorithm with its own stacks, so that any depth of graph runs on the default
/// stack. Its work space is kept between calls and cleaned by each, so that a call costs what
/// the nodes it is given and their dependencies cost, not what the whole graph does.
class ComponentFinder {
public:
    /// The graph must outlive the finder.
    explicit ComponentFinder(const IndexedGraph& graph);

    /// The strongly connected components among `nodes` and the dependencies between them: those
    /// that lead to a node whose `region` entry is `regionId` (every node of `nodes` must have
    /// it). Each component's members come out ascending.
    std::vector<std::vector<std::size_t>> Find(const std::vector<std::size_t>& nodes,
                                               const std::vector<std::size_t>& region, std::size_t regionId);

private:
    const IndexedGraph& m_graph;
    std::vector<std::size_t> m_index;
    std::vector<std::size_t> m_low;
    std::vector<char> m_onStack;
};

/// Every strongly connected component of the graph, each ascending, in linear time and memory.
std::vector<std::vector<std::size_t>> FindStrongComponents(const IndexedGraph& graph);

}  // namespace zant::tool
