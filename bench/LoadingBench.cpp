// Batch loading, unloading and uninitialising of distinct tiny modules, side by side with the
// dynamic loader alone doing the same work (the floors), the loader with the system calls a batch
// load requires, and the peers (Poco's SharedLibrary and ClassLoader, Boost.DLL); and the memory
// a batch leaves behind.
//
// The registry only grows and the batch loads every registered add-in, so each run of this
// program registers only the sets it measures, smallest first: run the memory benchmarks each
// in a process of their own (scripts/bench.sh does).
#include "BenchData.h"
#include "Floors.h"
#include "Peers.h"
#include "SideBySide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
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
// (so that each load sets the search path to a new value), and their descriptors; beside each,
// a copy of the module in the flavour Poco's ClassLoader needs.
class LoadingData {
public:
    LoadingData() : m_scratch("loading")
    {
        const fs::path module = fs::path(ExecutableDirectory()) / ZANT_BENCH_ADDIN;
        const fs::path pocoModule = fs::path(ExecutableDirectory()) / ZANT_BENCH_POCO_ADDIN;
        fs::create_directories(m_scratch.Path() / "empty");
        for (int i = 0; i < kLargest; ++i) {
            const std::string id = Id(i);
            const fs::path directory = m_scratch.Path() / "modules" / id;
            fs::create_directories(directory);
            const fs::path copy = directory / (id + ".so");
            fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
            m_modules.push_back(copy.string());
            const fs::path pocoCopy = directory / (id + ".poco.so");
            fs::copy_file(pocoModule, pocoCopy, fs::copy_options::overwrite_existing);
            m_pocoModules.push_back(pocoCopy.string());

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
            Manager().ReadAddins(
                Wide(m_scratch.Path() / "descriptors" / ("group" + std::to_string(m_registered / kGroup))));
            m_registered += kGroup;
        }
        return m_registered == count && Manager().GetAllAddinIds().size() == static_cast<std::size_t>(count);
    }

    // The indices of the first `count` modules in the order the manager loads them: ascending
    // ids, each one's dependencies first.
    static std::vector<int> LoadOrder(int count)
    {
        std::vector<int> order;
        std::set<int> loaded;
        std::function<void(int)> visit = [&](int index) {
            if (!loaded.insert(index).second) {
                return;
            }
            for (const int dependency : DependenciesOf(index)) {
                visit(dependency);
            }
            order.push_back(index);
        };
        for (int i = 0; i < count; ++i) {
            visit(i);
        }
        return order;
    }

    // The project's modules (or the Poco flavour) in the load order.
    std::vector<std::string> Paths(int count, bool poco) const
    {
        std::vector<std::string> paths;
        for (const int index : LoadOrder(count)) {
            paths.push_back((poco ? m_pocoModules : m_modules)[static_cast<std::size_t>(index)]);
        }
        return paths;
    }

    std::wstring EmptyDirectory() const { return Wide(m_scratch.Path() / "empty"); }

private:
    ScratchDirectory m_scratch;
    std::vector<std::string> m_modules;
    std::vector<std::string> m_pocoModules;
    int m_registered = 0;
};

std::vector<FloorModule> FloorModules(const std::vector<std::string>& paths)
{
    std::vector<FloorModule> modules;
    for (const std::string& path : paths) {
        modules.push_back(FloorModule{path});
    }
    return modules;
}

// Positions in the load order, ordered by ascending id (or descending), as the unloads go.
std::vector<std::size_t> UnloadOrder(int count, bool reverse)
{
    const std::vector<int> load = LoadingData::LoadOrder(count);
    std::vector<std::size_t> positions(load.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = i;
    }
    std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) { return load[a] < load[b]; });
    if (reverse) {
        std::reverse(positions.begin(), positions.end());
    }
    return positions;
}

std::vector<FloorModule> Reordered(const std::vector<FloorModule>& modules, const std::vector<std::size_t>& order)
{
    std::vector<FloorModule> result;
    for (const std::size_t i : order) {
        result.push_back(modules[i]);
    }
    return result;
}

// The one-directory batch over a directory with no descriptors: every registered add-in is a
// candidate, so the batch loads exactly the registered set, descriptors already read.
bool ManagerLoad()
{
    return Manager().LoadAddins(LoadingData::Get().EmptyDirectory()) == Succeeded;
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

bool AllLoaded(int count)
{
    for (int i = 0; i < count; ++i) {
        if (!Manager().IsAddinLoaded(WideIds()[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

// Unloads in ascending id order (or descending), the order the floor and the peers close them in.
bool ManagerUnload(int count, bool reverse = false)
{
    const std::vector<std::wstring>& ids = WideIds();
    bool ok = true;
    for (int k = 0; k < count; ++k) {
        const int i = reverse ? count - 1 - k : k;
        ok = Manager().UnLoadAddin(ids[static_cast<std::size_t>(i)], nullptr) == Succeeded && ok;
    }
    return ok;
}

// A search path of exactly `length` characters: the usual directories, then made-up ones.
std::string SearchPathOf(std::size_t length)
{
    std::string value = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    for (int i = 0; value.size() < length; ++i) {
        value += ":/opt/zant/tools" + std::to_string(i) + "/bin";
    }
    value.resize(length);
    if (value.back() == ':') {
        value.back() = 'x';
    }
    return value;
}

// Sets the search path for the life of the object, and puts the one before back.
class SearchPathScope {
public:
    explicit SearchPathScope(std::size_t length)
    {
        const char* before = std::getenv("PATH");
        m_before = before == nullptr ? "" : before;
        ::setenv("PATH", SearchPathOf(length).c_str(), 1);
    }
    ~SearchPathScope() { ::setenv("PATH", m_before.c_str(), 1); }
    SearchPathScope(const SearchPathScope&) = delete;
    SearchPathScope& operator=(const SearchPathScope&) = delete;

private:
    std::string m_before;
};

// The loaders every loading and unloading benchmark sets side by side, on the first `count`
// modules: the manager, the floor, the peers, the floor on the Poco flavour and Poco's
// ClassLoader on it. `load` chooses whether loading or unloading is timed; the other is done
// untimed around it, in the unload order given.
struct Loaders {
    Loaders(int modules, const std::vector<std::size_t>& unloadOrder, bool descending)
        : floorModules(FloorModules(LoadingData::Get().Paths(modules, false))),
          pocoFloorModules(FloorModules(LoadingData::Get().Paths(modules, true))),
          pocoSharedLibrary(MakePocoSharedLibrary(LoadingData::Get().Paths(modules, false))),
          boostDll(MakeBoostDll(LoadingData::Get().Paths(modules, false))),
          pocoClassLoader(MakePocoClassLoader(LoadingData::Get().Paths(modules, true))),
          order(unloadOrder),
          count(modules),
          reverse(descending)
    {
    }

    // Side 0 the manager, 1 the floor, then the peers.
    std::vector<Side> LoadSides()
    {
        const std::function<bool()> none;  // no preparation: each side's load starts from nothing loaded
        return {
            {"manager", 1, false, [] { return ManagerLoad(); }, none,
             [this] { return AllLoaded(count) && ManagerUnload(count); }},
            {"floor", -1, false, [this] { return FloorLoad(floorModules); }, none,
             [this] { return FloorUnload(floorModules); }},
            {"checked_floor", 1, true, [this] { return FloorLoadChecked(floorModules); }, none,
             [this] { return FloorUnload(floorModules); }},
            {"poco_shared_library", 1, false, [this] { return pocoSharedLibrary->Load(); }, none,
             [this] { return pocoSharedLibrary->Unload(order); }},
            {"boost_dll", 1, false, [this] { return boostDll->Load(); }, none,
             [this] { return boostDll->Unload(order); }},
            {"poco_flavour_floor", -1, false, [this] { return FloorLoad(pocoFloorModules, "pocoInitializeLibrary"); },
             none, [this] { return FloorUnload(pocoFloorModules, "pocoUninitializeLibrary"); }},
            {"poco_class_loader", 5, false, [this] { return pocoClassLoader->Load(); }, none,
             [this] { return pocoClassLoader->Unload(order); }},
        };
    }

    // The loaded modules, handles and all, in the unload order.
    bool Reorder(const std::vector<FloorModule>& loaded, std::vector<FloorModule>& unload) const
    {
        unload = Reordered(loaded, order);
        return true;
    }

    std::vector<Side> UnloadSides()
    {
        return {
            {"manager", 1, false, [this] { return ManagerUnload(count, reverse); },
             [this] { return ManagerLoad() && AllLoaded(count); }},
            {"floor", -1, false, [this] { return FloorUnload(floorUnload); },
             [this] { return FloorLoad(floorModules) && Reorder(floorModules, floorUnload); }},
            {"poco_shared_library", 1, false, [this] { return pocoSharedLibrary->Unload(order); },
             [this] { return pocoSharedLibrary->Load(); }},
            {"boost_dll", 1, false, [this] { return boostDll->Unload(order); }, [this] { return boostDll->Load(); }},
            {"poco_flavour_floor", -1, false,
             [this] { return FloorUnload(pocoFloorUnload, "pocoUninitializeLibrary"); },
             [this] {
                 return FloorLoad(pocoFloorModules, "pocoInitializeLibrary") &&
                        Reorder(pocoFloorModules, pocoFloorUnload);
             }},
            {"poco_class_loader", 4, false, [this] { return pocoClassLoader->Unload(order); },
             [this] { return pocoClassLoader->Load(); }},
        };
    }

    // The floors' modules in the load order, and (with their handles, once loaded) in the unload order.
    std::vector<FloorModule> floorModules;
    std::vector<FloorModule> floorUnload;
    std::vector<FloorModule> pocoFloorModules;
    std::vector<FloorModule> pocoFloorUnload;
    std::unique_ptr<Peer> pocoSharedLibrary;
    std::unique_ptr<Peer> boostDll;
    std::unique_ptr<Peer> pocoClassLoader;
    std::vector<std::size_t> order;
    int count;
    bool reverse;
};

// The sides and counters of one repetition, or the error when a load, an unload or a warning
// spoilt it.
void RunAndReport(benchmark::State& state, std::vector<Side> sides, int count)
{
    const WarningCounter warnings;
    std::string failed;
    for (auto _ : state) {
        const double managerBefore = sides[0].spent.seconds;
        failed += RunSides(sides);
        state.SetIterationTime(sides[0].spent.seconds - managerBefore);
    }
    if (!failed.empty() || warnings.Count() != 0) {
        state.SkipWithError(("failed: " + failed + " (warnings: " + std::to_string(warnings.Count()) + ")").c_str());
        return;
    }
    ReportSides(state, sides, count);
}

// range(0): the number of modules; range(1): the length of the search path.
void BatchLoading(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    if (!LoadingData::Get().Register(count)) {
        state.SkipWithError("run the sets smallest first, in a process without other add-ins");
        return;
    }
    const SearchPathScope searchPath(static_cast<std::size_t>(state.range(1)));
    Loaders loaders(count, UnloadOrder(count, false), false);
    RunAndReport(state, loaders.LoadSides(), count);
}

// range(0): the number of modules; range(1): 1 to unload in descending id order.
void Unloading(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool reverse = state.range(1) != 0;
    if (!LoadingData::Get().Register(count)) {
        state.SkipWithError("run the sets smallest first, in a process without other add-ins");
        return;
    }
    Loaders loaders(count, UnloadOrder(count, reverse), reverse);
    RunAndReport(state, loaders.UnloadSides(), count);
}

// UninitializeAddins of the loaded set against the bare UnInitializeAddin calls: dlsym and a call
// of each module's entry, in the manager's order (ascending ids, dependencies first).
void UninitializeAll(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    if (!LoadingData::Get().Register(count)) {
        state.SkipWithError("run the sets smallest first, in a process without other add-ins");
        return;
    }
    std::vector<FloorModule> modules = FloorModules(LoadingData::Get().Paths(count, false));
    std::vector<Side> sides = {
        {"manager", 1, false,
         [] {
             Manager().UninitializeAddins();
             return true;
         },
         [count] { return ManagerLoad() && AllLoaded(count); }, [count] { return ManagerUnload(count); }},
        {"floor", -1, false, [&] { return FloorUninitialize(modules); }, [&] { return FloorLoad(modules); },
         [&] { return FloorUnload(modules); }},
    };
    RunAndReport(state, std::move(sides), count);
    if (!state.error_occurred()) {
        state.counters["manager_own_us_per_addin"] =
            (state.counters["manager_ms"] - state.counters["floor_ms"]) * 1e3 / count;
    }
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
    std::vector<FloorModule> floorModules = FloorModules(data.Paths(count, false));
    const WarningCounter warnings;
    WideIds();
    bool ok = FloorLoad(floorModules) && FloorUnload(floorModules);
    std::size_t heap = 0;
    std::size_t resident = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = HeapInUse();
        const std::size_t residentBefore = ResidentBytes();
        ok = ManagerLoad() && AllLoaded(count) && ManagerUnload(count) && ok;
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
    bool ok = ManagerLoad() && AllLoaded(count) && ManagerUnload(count);
    std::size_t heap = 0;
    std::size_t resident = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = HeapInUse();
        const std::size_t residentBefore = ResidentBytes();
        for (int round = 0; round < rounds; ++round) {
            ok = ManagerLoad() && AllLoaded(count) && ManagerUnload(count) && ok;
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

// One pass of every side per repetition, timed by the benchmark itself, with the lowest and
// highest repetition beside the usual statistics.
void SideBySideRun(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ComputeStatistics("min", Lowest)
        ->ComputeStatistics("max", Highest)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// Smallest set first, every benchmark of a set before the next set is registered. The search
// path of 194 characters is this machine's own length; 2,048 stands for a long Windows one.
BENCHMARK(BatchLoading)
    ->Args({100, 194})
    ->Args({100, 2048})
    ->Apply(SideBySideRun);
BENCHMARK(Unloading)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Apply(SideBySideRun);
BENCHMARK(BatchLoading)
    ->Args({1000, 194})
    ->Args({1000, 2048})
    ->Apply(SideBySideRun);
BENCHMARK(Unloading)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Apply(SideBySideRun);
BENCHMARK(UninitializeAll)
    ->Name("UninitializeAddins")
    ->Arg(1000)
    ->Apply(SideBySideRun);
BENCHMARK(MemoryGrowthBatch)
    ->Arg(1000)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryGrowthRounds)
    ->Arg(100)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zant::bench

BENCHMARK_MAIN();
