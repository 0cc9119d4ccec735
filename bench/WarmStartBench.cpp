// Warm start: ReadAddins with the descriptor cache on a tree of unchanged descriptors, against
// its floors (the listing with a status query of each descriptor and of its module and the
// records built from a table, as the registry keeps them; the fastest cold read) and the
// manager's own cold start; with the files in the page cache and with the descriptors' contents
// evicted from it; with 1% of the descriptors changed; and with the cache enabled but empty or
// damaged. Every side runs in a process of its own, forked for it, as a start does: a fresh
// registry and a fresh heap each time.
#include "BenchData.h"
#include "Floors.h"
#include "SideBySide.h"
#include "zant/addin/internal/DescriptorCache.h"
#include "zant/os/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <pugixml.hpp>
#include <random>
#include <thread>

namespace zant::bench {
namespace {

constexpr int kSubdirectories = 100;

// What one side's run in its own process cost, as it measured itself.
struct Run {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;
};

// Runs `work` in a forked copy of this process, which times itself and reports through a channel.
Run InFreshProcess(const std::function<bool()>& work)
{
    os::Channel channel;
    if (!os::OpenChannel(channel)) {
        return Run();
    }
    const os::ChannelEnd writeEnd = channel.write;
    os::StartOptions options;
    options.channel = &channel;
    os::ChildProcess child = os::StartBody(
        [&] {
            Run run;
            const double cpuStart = CpuSeconds();
            const Clock::time_point start = Clock::now();
            run.ok = work();
            run.seconds = SecondsSince(start);
            run.cpu = CpuSeconds() - cpuStart;
            return os::WriteChannel(writeEnd, reinterpret_cast<const char*>(&run), sizeof run) ? 0 : 1;
        },
        options);
    std::string bytes;
    while (child && os::ReadChannel(channel.read, bytes, 60000) != os::ChannelRead::Closed) {
    }
    os::CloseChannel(channel.read);
    const std::optional<os::ProcessEnd> end = os::WaitProcess(child);
    Run run;
    if (end && end->Status() == 0 && bytes.size() == sizeof run) {
        std::memcpy(&run, bytes.data(), sizeof run);
    }
    return run;
}

// One side: untimed preparation here, then its timed work in a process of its own.
struct WarmSide {
    std::string name;
    std::function<bool()> work;
    std::function<bool()> prepare;
    Spent spent;
};

// Every side once, in an order drawn anew each repetition.
std::string RunWarmSides(std::vector<WarmSide>& sides)
{
    static std::mt19937 random(22);
    std::vector<std::size_t> order(sides.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), random);
    std::string failed;
    for (const std::size_t index : order) {
        WarmSide& side = sides[index];
        const bool prepared = !side.prepare || side.prepare();
        const Run run = prepared ? InFreshProcess(side.work) : Run();
        side.spent.seconds += run.seconds;
        side.spent.cpu += run.cpu;
        if (!run.ok) {
            failed += (failed.empty() ? "" : " ") + side.name;
        }
    }
    return failed;
}

const WarmSide& SideNamed(const std::vector<WarmSide>& sides, const std::string& name)
{
    return *std::find_if(sides.begin(), sides.end(), [&](const WarmSide& side) { return side.name == name; });
}

void Report(benchmark::State& state, const std::vector<WarmSide>& sides, int count)
{
    for (const WarmSide& side : sides) {
        state.counters[side.name + "_ms"] = side.spent.seconds * 1e3;
        state.counters[side.name + "_cpu_ms"] = side.spent.cpu * 1e3;
    }
    state.counters["us_per_item"] = sides[0].spent.seconds * 1e6 / count;
}

// The benchmark's repetitions of every side, each timed by the first side's own time; false, the
// benchmark skipped, when a side failed or (`warnings` not null) the manager warned. Otherwise
// each side's time is reported.
bool RunRepetitions(benchmark::State& state, std::vector<WarmSide>& sides, int count, const WarningCounter* warnings)
{
    std::string failed;
    for (auto _ : state) {
        const double before = sides[0].spent.seconds;
        failed += RunWarmSides(sides);
        state.SetIterationTime(sides[0].spent.seconds - before);
    }
    if (!failed.empty() || (warnings != nullptr && warnings->Count() != 0)) {
        state.SkipWithError(("a side failed: " + failed).c_str());
        return false;
    }
    Report(state, sides, count);
    return true;
}

double Milliseconds(const std::vector<WarmSide>& sides, const std::string& name)
{
    return SideNamed(sides, name).spent.seconds * 1e3;
}

// A tree of descriptors of the discovery benchmark's kind with ids of its own, written once, its
// files left to age past the cache's margin; the table of their texts in the order the floors
// walk them; and the cache a start with it wrote.
class WarmTree {
public:
    WarmTree(int count, const std::string& name)
        : m_count(count), m_scratch(name + std::to_string(count)), m_modules("warm-modules" + name, ExecutableDirectory())
    {
        const fs::path modules = m_modules.Path();
        std::vector<std::string> modulePaths;
        for (int i = 0; i < count; ++i) {
            const fs::path module = modules / ("m" + std::to_string(i) + ".so");
            std::ofstream(module).put('\0');
            modulePaths.push_back(RelativeToExecutable(module));
        }
        root = (m_scratch.Path() / "tree").string();
        const std::string prefix = "Zant.Bench.W" + name + std::to_string(count) + ".A";
        for (int d = 0; d < kSubdirectories; ++d) {
            fs::create_directories(fs::path(root) / ("group" + std::to_string(d)));
        }
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> dependencies{"Zant.Platform.Core"};
            if (i > 0) {
                dependencies.push_back(AddinId(prefix, i - 1));
            }
            WriteDescriptor(fs::path(root) / ("group" + std::to_string(i % kSubdirectories)) /
                                ("addin" + std::to_string(i) + ".addin"),
                            AddinId(prefix, i), modulePaths[static_cast<std::size_t>(i)], i % 4 != 0, dependencies);
        }
        descriptors = FloorListDescriptors(root);
        for (const std::string& path : descriptors) {
            table.push_back(Texts(path));
        }
        cache = (m_scratch.Path() / "descriptors.cache").string();
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // past the cache's margin
    }

    int Count() const { return m_count; }
    std::wstring WideRoot() const { return Wide(root); }
    fs::path Scratch() const { return m_scratch.Path(); }

    // A start with the cache at `cachePath`: reading, and registering every descriptor; with
    // `replayed` >= 0, that many must have come from the cache.
    bool Start(const std::string& cachePath, long replayed) const
    {
        if (!cachePath.empty() && !AddinManager::EnableDescriptorCache(Wide(cachePath))) {
            return false;
        }
        Manager().ReadAddins(WideRoot());
        const detail::DescriptorCacheCounts counts = detail::ManagerDescriptorCacheCounts();
        return Manager().GetAllAddinIds().size() == static_cast<std::size_t>(m_count) &&
               (replayed < 0 || counts.replayed == static_cast<std::size_t>(replayed));
    }

    // Writes the cache anew with a start of its own (untimed), and checks that the next one
    // takes every descriptor from it; once per tree: later repetitions find it as the last left it.
    bool WriteCache()
    {
        if (m_cacheWritten) {
            return true;
        }
        m_cacheWritten = true;
        std::error_code ignored;
        fs::remove(cache, ignored);
        return InFreshProcess([&] { return Start(cache, 0); }).ok &&
               InFreshProcess([&] { return Start(cache, m_count); }).ok;
    }

    // Rewrites every hundredth descriptor in place with the same bytes: changed, as an update
    // changes files, for the cache's status comparison.
    bool ChangeOnePercent() const
    {
        for (std::size_t i = 0; i < descriptors.size(); i += 100) {
            std::ifstream in(descriptors[i], std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            std::ofstream(descriptors[i], std::ios::binary | std::ios::trunc) << bytes;
        }
        return true;
    }

    std::string root;
    std::string cache;
    std::vector<std::string> descriptors;  // in the order the floors walk them
    std::vector<FloorTexts> table;

private:
    static FloorTexts Texts(const std::string& path)
    {
        pugi::xml_document document;
        document.load_file(path.c_str());
        const pugi::xml_node addin = document.child("Addin");
        const auto wide = [&](const char* element) {
            const std::string text = addin.child(element).child_value();
            return std::wstring(text.begin(), text.end());
        };
        FloorTexts texts;
        texts.id = wide("Id");
        texts.company = wide("Company");
        texts.name = wide("Name");
        texts.moduleGroup = GuidUtils::FromString(wide("ModuleGroup"));
        texts.modulePath = addin.child("RelativePath").child_value();
        texts.wideModulePath = Wide(fs::path(ExecutableDirectory()) / texts.modulePath);
        texts.loadAtStartUp = std::string(addin.child("LoadAtStartUp").child_value()) == "true";
        for (const pugi::xml_node dependency : addin.child("Dependencies").children("Dependency")) {
            const std::string text = dependency.child_value();
            texts.dependencies.insert(std::wstring(text.begin(), text.end()));
        }
        return texts;
    }

    int m_count;
    bool m_cacheWritten = false;
    ScratchDirectory m_scratch;
    ScratchDirectory m_modules;
};

WarmTree& TreeFor(int count, const std::string& name)
{
    static std::map<std::pair<int, std::string>, std::unique_ptr<WarmTree>> trees;
    std::unique_ptr<WarmTree>& tree = trees[{count, name}];
    if (!tree) {
        tree = std::make_unique<WarmTree>(count, name);
    }
    return *tree;
}

// WarmStart/N/E: E = 0 with every file in the page cache, 1 with the descriptors' contents
// evicted from it before each side (the cache file stays).
void WarmStart(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool evicted = state.range(1) != 0;
    WarmTree& tree = TreeFor(count, "warm");
    const WarningCounter warnings;
    if (!tree.WriteCache()) {
        state.SkipWithError("the cache could not be written, or a start did not take every descriptor from it");
        return;
    }
    const std::function<bool()> evict = [&] { return !evicted || FloorEvict(tree.descriptors); };
    const auto found = [count](std::size_t n) { return n == static_cast<std::size_t>(count); };
    std::vector<WarmSide> sides = {
        {"manager", [&] { return tree.Start(tree.cache, count); }, evict},
        {"floor", [&] {
             WStringMap<AddinInfo> records;
             return found(FloorWarmStart(tree.root, ExecutableDirectory(), tree.table, &records)) &&
                    found(records.size());
         }, evict},
        {"walk_floor", [&] { return found(FloorWarmStart(tree.root, ExecutableDirectory(), tree.table, nullptr)); },
         evict},
        {"fast_floor", [&] { return found(FloorDiscoverFast(tree.root, ExecutableDirectory())); }, evict},
        {"cold", [&] { return tree.Start(std::string(), -1); }, evict},
    };
    if (!RunRepetitions(state, sides, count, &warnings)) {
        return;
    }
    const double manager = Milliseconds(sides, "manager");
    state.counters["ratio"] = manager / Milliseconds(sides, "floor");
    state.counters["ratio_fast_floor"] = manager / Milliseconds(sides, "fast_floor");
    state.counters["ratio_cold"] = manager / Milliseconds(sides, "cold");
    state.counters["ratio_walk_floor"] = manager / Milliseconds(sides, "walk_floor");
    state.counters["floor_x"] = Milliseconds(sides, "floor") / Milliseconds(sides, "fast_floor");
}
BENCHMARK(WarmStart)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ComputeStatistics("min", Lowest)
    ->ComputeStatistics("max", Highest)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ChangedStart/N/A: 1% of the descriptors rewritten before each repetition (A = 1: long enough
// before, 2.3 s, that their new readings are kept and the cache written anew; A = 0: just before,
// so that they are read and not kept), against the warm start of an unchanged copy of the tree
// and the manager's cold start on it. The goal: the warm figure plus the cold cost of that 1%.
void ChangedStart(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool aged = state.range(1) != 0;
    WarmTree& changed = TreeFor(count, "changed");
    WarmTree& unchanged = TreeFor(count, "unchanged");
    const WarningCounter warnings;
    if (!changed.WriteCache() || !unchanged.WriteCache()) {
        state.SkipWithError("the caches could not be written");
        return;
    }
    std::vector<WarmSide> sides = {
        {"manager", [&] { return changed.Start(changed.cache, count - count / 100); },
         [&] {
             changed.ChangeOnePercent();
             if (aged) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(2300));
             }
             return true;
         }},
        {"unchanged", [&] { return unchanged.Start(unchanged.cache, count); }},
        {"cold", [&] { return unchanged.Start(std::string(), -1); }},
    };
    if (!RunRepetitions(state, sides, count, &warnings)) {
        return;
    }
    const double goal = Milliseconds(sides, "unchanged") + 0.01 * Milliseconds(sides, "cold");
    state.counters["goal_ms"] = goal;
    state.counters["ratio"] = Milliseconds(sides, "manager") / goal;
    state.counters["ratio_unchanged"] = Milliseconds(sides, "manager") / Milliseconds(sides, "unchanged");
}
BENCHMARK(ChangedStart)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ComputeStatistics("min", Lowest)
    ->ComputeStatistics("max", Highest)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// EmptyCacheStart/N: the cold start with the cache enabled on a missing file (read cold, the cache
// written) and on a damaged one (one bit flipped: found out, warned about, read cold, written
// anew), against the cold start without the cache.
void EmptyCacheStart(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    WarmTree& tree = TreeFor(count, "empty");
    if (!tree.WriteCache()) {
        state.SkipWithError("the cache could not be written");
        return;
    }
    std::string damaged;
    {
        std::ifstream in(tree.cache, std::ios::binary);
        damaged.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
    }
    const std::string missingPath = (tree.Scratch() / "missing.cache").string();
    const std::string damagedPath = (tree.Scratch() / "damaged.cache").string();
    const WarningCounter warnings;
    std::vector<WarmSide> sides = {
        {"manager", [&] { return tree.Start(missingPath, 0); },
         [&] {
             std::error_code ignored;
             fs::remove(missingPath, ignored);
             return true;
         }},
        {"damaged", [&] { return tree.Start(damagedPath, 0); },
         [&] {
             std::ofstream(damagedPath, std::ios::binary | std::ios::trunc) << damaged;
             return true;
         }},
        {"cold", [&] { return tree.Start(std::string(), -1); }},
    };
    if (!RunRepetitions(state, sides, count, nullptr)) {
        return;
    }
    state.counters["ratio"] = Milliseconds(sides, "manager") / Milliseconds(sides, "cold");
    state.counters["ratio_damaged"] = Milliseconds(sides, "damaged") / Milliseconds(sides, "cold");
}
BENCHMARK(EmptyCacheStart)
    ->Arg(10000)
    ->ComputeStatistics("min", Lowest)
    ->ComputeStatistics("max", Highest)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zant::bench

BENCHMARK_MAIN();
