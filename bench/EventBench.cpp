// The add-in event: Emit to many handlers, and adding and removing one handler while many are
// registered, against a plain vector of handler pointers doing the same work.
#include "BenchData.h"

#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinEventArgs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace zant::bench {
namespace {

// Times AddinEvent against a plain vector of handler pointers, with the same CountingHandler
// objects behind both. In each iteration the vector's work runs first and the event's second, each
// between its own pair of clock readings. Only the event's seconds become the iteration time; the
// vector's go into floor_us and, as the divisor, into ratio. MakeHandlers returns the owning
// pointers, and the event and the vector are given raw ones.
class CountingHandler final : public IAddinEventHandler {
public:
    void On(IAddinEventArgs* args) override
    {
        ++calls;
        benchmark::DoNotOptimize(args);
    }
    long calls = 0;
};

// Each handler is allocated on its own, so its address stays the same when the vector grows or is
// returned, and the raw pointers taken from it stay usable.
std::vector<std::unique_ptr<CountingHandler>> MakeHandlers(std::size_t count)
{
    std::vector<std::unique_ptr<CountingHandler>> handlers;
    for (std::size_t i = 0; i < count; ++i) {
        handlers.push_back(std::make_unique<CountingHandler>());
    }
    return handlers;
}

void Emit(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto handlers = MakeHandlers(count);
    // Declared after the handlers, so the event is destroyed before the objects whose addresses it
    // was given.
    AddinEvent event(L"AddinEventOfAddinManager", nullptr);
    std::vector<IAddinEventHandler*> floor;
    for (const auto& handler : handlers) {
        event.AddHandler(handler.get());
        floor.push_back(handler.get());
    }
    AddinEvenArgs args(AddinLoaded, any(std::wstring(L"Zant.Bench.Event")), &event);
    double floorSeconds = 0;
    double managerSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point floorStart = Clock::now();
        for (IAddinEventHandler* handler : floor) {
            handler->On(&args);
        }
        floorSeconds += SecondsSince(floorStart);

        const Clock::time_point managerStart = Clock::now();
        event.Emit(&args);
        const double seconds = SecondsSince(managerStart);
        managerSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    // The seconds are summed over the run and kAvgIterations divides them by the iterations: 0.002
    // s over 100 iterations shows as 20. The ratio needs no such division, as both sums cover the
    // same iterations.
    state.counters["floor_us"] = benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = managerSeconds / floorSeconds;
}

// One iteration adds and removes kPairs handlers, one at a time, with `count` others
// registered. Removal only clears an entry; an untimed Emit between iterations unlinks them.
constexpr int kPairs = 100;

void AddRemoveHandler(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto handlers = MakeHandlers(count);
    const auto extra = MakeHandlers(kPairs);
    AddinEvent event(L"AddinEventOfAddinManager", nullptr);
    std::vector<IAddinEventHandler*> floor;
    for (const auto& handler : handlers) {
        event.AddHandler(handler.get());
        floor.push_back(handler.get());
    }
    AddinEvenArgs args(AddinLoaded, any(std::wstring(L"Zant.Bench.Event")), &event);
    double floorSeconds = 0;
    double managerSeconds = 0;
    for (auto _ : state) {
        // The floor: refuse a duplicate by a linear search, append; find and erase.
        const Clock::time_point floorStart = Clock::now();
        // With 1000 handlers registered, the duplicate search compares 1000 entries and the second
        // search 1001, so 100 pairs cost about 200,000 comparisons. The erased entry is the last
        // one, so nothing has to be moved.
        for (const auto& handler : extra) {
            if (std::find(floor.begin(), floor.end(), handler.get()) == floor.end()) {
                floor.push_back(handler.get());
            }
            const auto found = std::find(floor.begin(), floor.end(), handler.get());
            if (found != floor.end()) {
                floor.erase(found);
            }
        }
        floorSeconds += SecondsSince(floorStart);

        const Clock::time_point managerStart = Clock::now();
        for (const auto& handler : extra) {
            benchmark::DoNotOptimize(event.AddHandler(handler.get()));
            benchmark::DoNotOptimize(event.RemoveHandler(handler.get()));
        }
        const double seconds = SecondsSince(managerStart);
        managerSeconds += seconds;
        state.SetIterationTime(seconds);
        // This comes after the clock has been read, so its cost stays out of both sides.
        event.Emit(&args);
    }
    // The Emit that ends the last iteration has run by now, so cleared entries do not count here
    // and any difference means that adds and removes did not balance.
    if (event.GetEntryCount() != count) {
        state.SkipWithError("the handler list did not come back to its size");
        return;
    }
    state.counters["floor_us"] = benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = managerSeconds / floorSeconds;
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// UseManualTime makes the reported time the one given to SetIterationTime; otherwise the floor's
// loop would be counted in it.
BENCHMARK(Emit)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AddRemoveHandler)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zant::bench

BENCHMARK_MAIN();
