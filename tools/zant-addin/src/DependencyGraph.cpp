// The dependency graph of the registered add-ins: missing dependencies and cycles.
#include "DependencyGraph.h"

#include "Table.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <set>

namespace zant::tool {
namespace {

// Strongly connected components (Tarjan); a node's component number, the same for every member.
std::map<std::wstring, int> Components(const Graph& graph)
{
    std::map<std::wstring, int> component;
    std::map<std::wstring, int> index;
    std::map<std::wstring, int> low;
    std::vector<std::wstring> stack;
    std::set<std::wstring> onStack;
    int next = 0;
    int count = 0;
    std::function<void(const std::wstring&)> visit = [&](const std::wstring& id) {
        index[id] = low[id] = next++;
        stack.push_back(id);
        onStack.insert(id);
        for (const std::wstring& dependency : graph.at(id).dependencies) {
            if (graph.count(dependency) == 0) {
                continue;
            }
            if (index.count(dependency) == 0) {
                visit(dependency);
                low[id] = std::min(low[id], low[dependency]);
            } else if (onStack.count(dependency) != 0) {
                low[id] = std::min(low[id], index[dependency]);
            }
        }
        if (low[id] == index[id]) {
            std::wstring member;
            do {
                member = stack.back();
                stack.pop_back();
                onStack.erase(member);
                component[member] = count;
            } while (member != id);
            ++count;
        }
    };
    for (const auto& node : graph) {
        if (index.count(node.first) == 0) {
            visit(node.first);
        }
    }
    return component;
}

Cycle Canonical(Cycle cycle)
{
    std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
    return cycle;
}

}  // namespace

std::string CycleText(const Cycle& cycle)
{
    std::vector<std::string> members;
    for (const std::wstring& id : cycle) {
        members.push_back(Utf8(id));
    }
    if (!cycle.empty()) {
        members.push_back(Utf8(cycle.front()));
    }
    return Join(members, " -> ");
}

std::vector<std::pair<std::wstring, std::wstring>> CycleEdges(const std::vector<Cycle>& cycles)
{
    std::set<std::pair<std::wstring, std::wstring>> edges;
    for (const Cycle& cycle : cycles) {
        for (std::size_t i = 0; i < cycle.size(); ++i) {
            edges.insert({cycle[i], cycle[(i + 1) % cycle.size()]});
        }
    }
    return {edges.begin(), edges.end()};
}

GraphFindings AnalyseGraph(const Graph& graph, const CycleBudget& budget)
{
    GraphFindings findings;
    for (const auto& node : graph) {
        for (const std::wstring& dependency : node.second.dependencies) {
            if (graph.count(dependency) == 0) {
                findings.missing.push_back({node.first, dependency});
            }
        }
    }

    const std::map<std::wstring, int> component = Components(graph);
    std::set<Cycle> cycles;

    // Every elementary cycle, each found once from its smallest member, as long as the budget
    // lasts: the search stays inside the start's component and above the start.
    std::size_t steps = 0;
    for (const auto& start : graph) {
        if (findings.truncated) {
            break;
        }
        const std::wstring& s = start.first;
        Cycle path{s};
        std::set<std::wstring> onPath{s};
        std::function<void(const std::wstring&)> extend = [&](const std::wstring& id) {
            for (const std::wstring& dependency : graph.at(id).dependencies) {
                if (findings.truncated) {
                    return;
                }
                if (++steps > budget.maxSteps || cycles.size() >= budget.maxCycles) {
                    findings.truncated = true;
                    return;
                }
                if (dependency == s) {
                    cycles.insert(path);
                    continue;
                }
                const auto member = component.find(dependency);
                if (member == component.end() || member->second != component.at(s) || dependency < s ||
                    onPath.count(dependency) != 0) {
                    continue;
                }
                path.push_back(dependency);
                onPath.insert(dependency);
                extend(dependency);
                onPath.erase(dependency);
                path.pop_back();
            }
        };
        extend(s);
    }

    // Past the budget, every dependency that closes a cycle still gets one: the shortest way
    // back from the dependency to the add-in. That covers every cycle a loading walk can meet.
    if (findings.truncated) {
        const std::vector<Cycle> listed(cycles.begin(), cycles.end());
        const auto covered = CycleEdges(listed);
        std::set<std::pair<std::wstring, std::wstring>> done(covered.begin(), covered.end());
        for (const auto& node : graph) {
            const std::wstring& from = node.first;
            for (const std::wstring& to : node.second.dependencies) {
                const auto member = component.find(to);
                if (member == component.end() || member->second != component.at(from) || done.count({from, to})) {
                    continue;
                }
                // Breadth first from `to` back to `from`, inside the component.
                std::map<std::wstring, std::wstring> parent{{to, to}};
                std::deque<std::wstring> queue{to};
                while (!queue.empty() && parent.count(from) == 0) {
                    const std::wstring current = queue.front();
                    queue.pop_front();
                    for (const std::wstring& next : graph.at(current).dependencies) {
                        const auto nextMember = component.find(next);
                        if (nextMember != component.end() && nextMember->second == member->second &&
                            parent.count(next) == 0) {
                            parent[next] = current;
                            queue.push_back(next);
                        }
                    }
                }
                Cycle cycle;
                for (std::wstring at = from; at != to; at = parent.at(at)) {
                    cycle.push_back(at);
                }
                cycle.push_back(to);
                std::reverse(cycle.begin() + 1, cycle.end());  // from, to, ..., back to from
                if (from == to) {
                    cycle = {from};
                }
                cycle = Canonical(cycle);
                const auto edges = CycleEdges({cycle});
                done.insert(edges.begin(), edges.end());
                cycles.insert(cycle);
            }
        }
    }
    findings.cycles.assign(cycles.begin(), cycles.end());
    return findings;
}

}  // namespace zant::tool
