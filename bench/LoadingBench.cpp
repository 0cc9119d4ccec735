// Batch loading and unloading of distinct tiny modules, against the dynamic loader alone doing
// the same opens, look-ups, entry calls and closes; and the memory a batch leaves behind.
//
// The registry only grows and the batch loads every registered add-in, so each run of this
// program registers only the sets it measures, smallest first: run the memory benchmarks each
// in a process of their own (scripts/bench.sh does).
#include "BenchData.h"
#include "Floors.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <set>

namespace zant::bench {
namespace {

constexpr int kLargest = 1000;
constexpr int kGroup = 100;  // descriptors per directory; the 100-module set is the first one

// Dependencies inside each group of ten, so that every set of whole groups is closed: the
// sixth depends on the seventh (loaded first, by the dependency walk) and the eighth on the
// fifth (loaded already).
std::vector<int> DependenciesOf(int index)
{
    switch (index % 10) {
    case 5: return {index + 1};
    case 7: return {index - 3};
    default: return {};
    }
}

// kLargest copies of the tiny module, each in a directory of its own as installed add-ins are
// (so that each load sets the search path to a new value), and their descriptors.
class LoadingData {
public:
    LoadingData() : m_scratch("loading")
    {
        const fs::path module = fs::path(ExecutableDirectory()) / ZANT_BENCH_ADDIN;
        fs::create_directories(m_scratch.Path() / "empty");
        for (int i = 0; i < kLargest; ++i) {
            const std::string id = Id(i);
            const fs::path directory = m_scratch.Path() / "modules" / id;
            fs::create_directories(directory);
            const fs::path copy = directory / (id + ".so");
            fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
            m_modules.push_back(copy.string());

            const fs::path group = m_scratch.Path() / "descriptors" / ("group" + std::to_string(i / kGroup));
            fs::create_directories(group);
            std::vector<std::string> dependencies;
            for (const int dependency : DependenciesOf(i)) {
                dependencies.push_back(Id(dependency));
            }
            WriteDescriptor(group / (id + ".addin"), id, RelativeToExecutable(copy), true, dependencies);
        }
    }

    static LoadingData& Get()
    {
        static LoadingData data;
        return data;
    }

    static std::string Id(int index) { return AddinId("Zant.Bench.Load.A", index); }
    static std::wstring WideId(int index) { return Wide(Id(index)); }

    // Registers the first `count` add-ins; false when more than those are registered, since the
    // batch would load them too.
    bool Register(int count)
    {
        while (m_registered < count) {
            Manager().ReadAddins(Wide(m_scratch.Path() / "descriptors" / ("group" + std::to_string(m_registered / kGroup))));
            m_registered += kGroup;
        }
        return m_registered == count && Manager().GetAllAddinIds().size() == static_cast<std::size_t>(count);
    }

    // The first `count` modules in the order the manager loads them: ascending ids, each one's
    // dependencies first.
    std::vector<FloorModule> LoadOrder(int count) const
    {
        std::vector<FloorModule> order;
        std::set<int> loaded;
        std::function<void(int)> visit = [&](int index) {
            if (!loaded.insert(index).second) {
                return;
            }
            for (const int dependency : DependenciesOf(index)) {
                visit(dependency);
            }
            order.push_back(FloorModule{m_modules[static_cast<std::size_t>(index)]});
        };
        for (int i = 0; i < count; ++i) {
            visit(i);
        }
        return order;
    }

    std::wstring EmptyDirectory() const { return Wide(m_scratch.Path() / "empty"); }

private:
    ScratchDirectory m_scratch;
    std::vector<std::string> m_modules;
    int m_registered = 0;
};

// The one-directory batch over a directory with no descriptors: every registered add-in is a
// candidate, so the batch loads exactly the registered set, descriptors already read.
void ManagerLoad()
{
    Manager().LoadAddins(LoadingData::Get().EmptyDirectory());
}

bool AllLoaded(int count)
{
    for (int i = 0; i < count; ++i) {
        if (!Manager().IsAddinLoaded(LoadingData::WideId(i))) {
            return false;
        }
    }
    return true;
}

// The ids of all the add-ins, made once: only the manager's work is timed or measured.
const std::vector<std::wstring>& WideIds()
{
    static const std::vector<std::wstring> ids = [] {
        std::vector<std::wstring> all;
        for (int i = 0; i < kLargest; ++i) {
            all.push_back(LoadingData::WideId(i));
        }
        return all;
    }();
    return ids;
}

// Unloads in ascending id order, the order the floor closes them in too.
bool ManagerUnload(int count)
{
    const std::vector<std::wstring>& ids = WideIds();
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        ok = Manager().UnLoadAddin(ids[static_cast<std::size_t>(i)], nullptr) == Succeeded && ok;
    }
    return ok;
}

std::vector<FloorModule> UnloadOrder(std::vector<FloorModule> loadOrder)
{
    std::sort(loadOrder.begin(), loadOrder.end(),
              [](const FloorModule& a, const FloorModule& b) { return a.path < b.path; });
    return loadOrder;
}

// The counters every side-by-side loading benchmark reports, or the error when a load, an unload
// or a warning spoilt the run.
void ReportSideBySide(benchmark::State& state, bool clean, int count, const Spent& floor, const Spent& manager)
{
    if (!clean) {
        state.SkipWithError("a load or an unload failed");
        return;
    }
    state.counters["floor_ms"] = benchmark::Counter(floor.seconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = manager.seconds / floor.seconds;
    state.counters["cpu_ratio"] = manager.cpu / floor.cpu;
    state.counters["us_per_module"] =
        benchmark::Counter(manager.seconds * 1e6 / count, benchmark::Counter::kAvgIterations);
}

void BatchLoading(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LoadingData& data = LoadingData::Get();
    if (!data.Register(count)) {
        state.SkipWithError("run the sets smallest first, in a process without other add-ins");
        return;
    }
    std::vector<FloorModule> floorLoad = data.LoadOrder(count);
    const WarningCounter warnings;
    Spent floor;
    Spent manager;
    bool ok = true;
    for (auto _ : state) {
        Timed(floor, [&] { ok = FloorLoad(floorLoad) && ok; });
        ok = FloorUnload(floorLoad) && ok;

        const double seconds = Timed(manager, [] { ManagerLoad(); });
        ok = AllLoaded(count) && ok;
        state.SetIterationTime(seconds);
        ok = ManagerUnload(count) && ok;
    }
    ReportSideBySide(state, ok && warnings.Count() == 0, count, floor, manager);
}

void Unloading(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LoadingData& data = LoadingData::Get();
    if (!data.Register(count)) {
        state.SkipWithError("run the sets smallest first, in a process without other add-ins");
        return;
    }
    std::vector<FloorModule> floorModules = data.LoadOrder(count);
    const WarningCounter warnings;
    Spent floor;
    Spent manager;
    bool ok = true;
    for (auto _ : state) {
        ok = FloorLoad(floorModules) && ok;
        std::vector<FloorModule> floorUnload = UnloadOrder(floorModules);
        Timed(floor, [&] { ok = FloorUnload(floorUnload) && ok; });

        ManagerLoad();
        ok = AllLoaded(count) && ok;
        state.SetIterationTime(Timed(manager, [&] { ok = ManagerUnload(count) && ok; }));
    }
    ReportSideBySide(state, ok && warnings.Count() == 0, count, floor, manager);
}

// The process's growth over the first batch of 1,000 modules (loaded and unloaded again), after
// the dynamic loader has opened and closed the same modules once on its own; and over 100
// rounds of loading and unloading the 100-module batch after a first round. Reported in bytes
// of heap in use and of resident memory.
void MemoryGrowthBatch(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LoadingData& data = LoadingData::Get();
    if (!data.Register(count)) {
        state.SkipWithError("run in a process of its own");
        return;
    }
    std::vector<FloorModule> floorModules = data.LoadOrder(count);
    const WarningCounter warnings;
    WideIds();
    bool ok = FloorLoad(floorModules) && FloorUnload(floorModules);
    std::size_t heap = 0;
    std::size_t resident = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = HeapInUse();
        const std::size_t residentBefore = ResidentBytes();
        ok = (ManagerLoad(), AllLoaded(count)) && ManagerUnload(count) && ok;
        heap = HeapInUse() - heapBefore;
        resident = ResidentBytes() - residentBefore;
    }
    if (!ok || warnings.Count() != 0) {
        state.SkipWithError("a load or an unload failed");
        return;
    }
    state.counters["heap_growth_bytes"] = static_cast<double>(heap);
    state.counters["rss_growth_bytes"] = static_cast<double>(resident);
    state.counters["heap_bytes_per_module"] = static_cast<double>(heap) / count;
}

void MemoryGrowthRounds(benchmark::State& state)
{
    const int rounds = static_cast<int>(state.range(0));
    const int count = kGroup;
    LoadingData& data = LoadingData::Get();
    if (!data.Register(count)) {
        state.SkipWithError("run in a process of its own");
        return;
    }
    const WarningCounter warnings;
    bool ok = (ManagerLoad(), AllLoaded(count)) && ManagerUnload(count);
    std::size_t heap = 0;
    std::size_t resident = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = HeapInUse();
        const std::size_t residentBefore = ResidentBytes();
        for (int round = 0; round < rounds; ++round) {
            ok = (ManagerLoad(), AllLoaded(count)) && ManagerUnload(count) && ok;
        }
        heap = HeapInUse() - heapBefore;
        resident = ResidentBytes() - residentBefore;
    }
    if (!ok || warnings.Count() != 0) {
        state.SkipWithError("a load or an unload failed");
        return;
    }
    state.counters["heap_growth_bytes"] = static_cast<double>(heap);
    state.counters["rss_growth_bytes"] = static_cast<double>(resident);
}

// Smallest set first, both benchmarks of a set before the next set is registered.
BENCHMARK(BatchLoading)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Unloading)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BatchLoading)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Unloading)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryGrowthBatch)->Arg(1000)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryGrowthRounds)->Arg(100)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zant::bench

BENCHMARK_MAIN();
