// The promises of the cycle analysis checked the slow way, for the graph tests and the fuzzer.
#pragma once

#include "DependencyGraph.h"

#include <set>
#include <string>

namespace zant::test {

/// Every elementary cycle of the graph, each in its canonical rotation, by plain depth-first
/// search from each member over larger members. Exponential: for small graphs only.
std::set<tool::Cycle> AllElementaryCycles(const tool::Graph& graph);

/// The first promise of AnalyseGraph that `findings` breaks for `graph` under `budget`, or the
/// empty text. Checks the missing dependencies, that listed cycles are real, elementary,
/// canonical and distinct, that reported components are whole strongly connected components,
/// the limits of the budget, and that every dependency closing a cycle is on a listed cycle or
/// inside a reported component. With `exhaustive`, also that every cycle of a component not
/// reported is listed (quadratic and exponential: small graphs only).
std::string CycleFindingsFault(const tool::Graph& graph, const tool::CycleBudget& budget,
                               const tool::GraphFindings& findings, bool exhaustive);

}  // namespace zant::test
