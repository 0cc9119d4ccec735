// What keeping the manager to one thread costs: the entry guard alone, and a guarded operation of
// the manager beside the same lookup made without the guard.
#include "BenchData.h"

#include "zant/addin/internal/EntryGuard.h"
#include "zant/addin/internal/MakeAddinInfo.h"

#include <benchmark/benchmark.h>

#include <utility>

namespace zant::bench {
namespace {

constexpr int kCalls = 1000;  // per timed batch: one guard is a few nanoseconds

// The outermost call on a thread: take the owner, give it back.
void GuardOutermost(benchmark::State& state)
{
    detail::ThreadOwner owner;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            const detail::EntryGuard guard(owner, "zant::AddinManager::LoadAddin");
            benchmark::DoNotOptimize(static_cast<bool>(guard));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// A call nested in one on the same thread (add-in code calling back): one load and compare.
void GuardNested(benchmark::State& state)
{
    detail::ThreadOwner owner;
    const detail::EntryGuard outer(owner, "zant::AddinManager::LoadAddins");
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            const detail::EntryGuard guard(owner, "zant::AddinManager::LoadAddin");
            benchmark::DoNotOptimize(static_cast<bool>(guard));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// The cheapest guarded operation, LoadAddin of an id that is not registered (the guard, a virtual
// call and one registry lookup), beside its floor: the same lookup, unguarded, in a map of the
// same records (FindAddin is guarded too). The registry holds `range` records, so the lookup is
// what a host's registry costs.
void GuardedLookup(benchmark::State& state)
{
    AddinManager& manager = Manager();
    IAddinManager& api = manager;
    static int registered = 0;
    static WStringMap<AddinInfo> unguarded;
    for (; registered < state.range(0); ++registered) {
        std::wstring message;
        const std::wstring id = Wide(AddinId("Zant.Bench.Guard.", registered));
        detail::DescriptorRecord record;
        record.id = id;
        record.company = L"Zant";
        record.name = id;
        record.modulePath = L"/nowhere";
        const AddinInfo info = detail::MakeAddinInfo(std::move(record));
        manager.RegisterAddin(info, message);
        unguarded.emplace(id, info);
    }
    const std::wstring absent = Wide(AddinId("Zant.Bench.Guard.", static_cast<int>(state.range(0)) / 2)) + L"x";
    double floorSeconds = 0;
    double managerSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point floorStart = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            const auto found = unguarded.find(absent);
            benchmark::DoNotOptimize(found == unguarded.end() ? nullptr : &found->second);
        }
        floorSeconds += SecondsSince(floorStart);

        const Clock::time_point managerStart = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            benchmark::DoNotOptimize(api.LoadAddin(absent));
        }
        const double seconds = SecondsSince(managerStart);
        managerSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["floor_us"] = benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = managerSeconds / floorSeconds;
    state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(GuardOutermost)->Unit(benchmark::kMicrosecond);
BENCHMARK(GuardNested)->Unit(benchmark::kMicrosecond);
BENCHMARK(GuardedLookup)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zant::bench

BENCHMARK_MAIN();
