// Side-by-side runs: the manager, its floors and its peers timed in one repetition, in an order
// drawn anew for each repetition, and their times and ratios as counters.
#pragma once

#include "BenchData.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zant::bench {

/// One contender of a side-by-side benchmark: untimed preparation, the timed work, untimed
/// clearing up (each false when something failed), and what the timed work cost.
struct Side {
    /// `reference`: the index of the side it is measured against, or -1; `managerAgainst`: a
    /// floor the manager is measured against too (ratio_name).
    Side(std::string sideName, int referenceIndex, bool isManagerFloor, std::function<bool()> timedWork,
         std::function<bool()> preparation = {}, std::function<bool()> clearing = {})
        : name(std::move(sideName)),
          reference(referenceIndex),
          managerAgainst(isManagerFloor),
          timed(std::move(timedWork)),
          before(std::move(preparation)),
          after(std::move(clearing))
    {
    }

    std::string name;  // the counters' prefix
    int reference;
    bool managerAgainst;
    std::function<bool()> timed;
    std::function<bool()> before;  // none when empty
    std::function<bool()> after;   // none when empty
    Spent spent;
    double loaderSeconds = 0;  // inside dlopen and dlclose during the timed work (LoaderShareBench)
};

/// Runs every side once, in an order drawn anew each call (the same sequence of orders in every
/// run). Returns the names of the sides that failed (preparation, timed work or clearing up),
/// empty when none did.
std::string RunSides(std::vector<Side>& sides);

/// Reports, for a repetition of one iteration: each side's milliseconds (name_ms), its ratio to
/// its reference (name_x) and, in LoaderShareBench, its milliseconds inside the loader
/// (name_loader_ms). Side 0 is the manager and gives the manual time; side 1 its plain floor,
/// against which "ratio" and "cpu_ratio" are the manager's; ratio_name is the manager's against
/// a further floor marked managerAgainst. `count` gives us_per_item.
void ReportSides(benchmark::State& state, const std::vector<Side>& sides, int count);

/// The spread of the repetitions, as extra statistics (ComputeStatistics("min", Lowest) ...).
double Lowest(const std::vector<double>& values);
double Highest(const std::vector<double>& values);

}  // namespace zant::bench
