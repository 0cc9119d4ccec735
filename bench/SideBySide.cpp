// Side-by-side runs of the manager, its floors and its peers.
#include "SideBySide.h"

#include "LoaderClock.h"

#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace zant::bench {
namespace {

// A system call that fails at once and names the side, so that a trace of the run (strace -f,
// bench/syscalls.py) can tell which side made which calls. Made outside the timed work.
void MarkTrace(const char* edge, const std::string& side)
{
    (void)::access(("/zant-bench-side/" + std::string(edge) + "/" + side).c_str(), F_OK);
}

}  // namespace

std::string RunSides(std::vector<Side>& sides)
{
    // A new order each repetition: turning the same sequence would keep every side behind the
    // same neighbour, whose clearing up (a thousand dlclose calls) shapes the loader's state.
    static std::mt19937 random(14);
    std::vector<std::size_t> order(sides.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), random);
    std::string failed;
    for (const std::size_t index : order) {
        Side& side = sides[index];
        bool ok = !side.before || side.before();
        MarkTrace("begin", side.name);
        const double loaderBefore = LoaderSeconds();
        Timed(side.spent, [&] { ok = side.timed() && ok; });
        side.loaderSeconds += LoaderSeconds() - loaderBefore;
        MarkTrace("end", side.name);
        ok = (!side.after || side.after()) && ok;
        if (!ok) {
            failed += (failed.empty() ? "" : " ") + side.name;
        }
    }
    return failed;
}

void ReportSides(benchmark::State& state, const std::vector<Side>& sides, int count)
{
    const Side& manager = sides[0];
    const Side& floor = sides[1];
    state.counters["ratio"] = manager.spent.seconds / floor.spent.seconds;
    state.counters["cpu_ratio"] = manager.spent.cpu / floor.spent.cpu;
    state.counters["us_per_item"] = manager.spent.seconds * 1e6 / count;
    for (const Side& side : sides) {
        state.counters[side.name + "_ms"] = side.spent.seconds * 1e3;
        if (side.reference >= 0) {
            state.counters[side.name + "_x"] =
                side.spent.seconds / sides[static_cast<std::size_t>(side.reference)].spent.seconds;
        }
        if (side.managerAgainst) {
            state.counters["ratio_" + side.name] = manager.spent.seconds / side.spent.seconds;
        }
        if (LoaderSeconds() > 0) {
            state.counters[side.name + "_loader_ms"] = side.loaderSeconds * 1e3;
        }
    }
}

double Lowest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Highest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace zant::bench
