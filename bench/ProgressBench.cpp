// What the load observer and the crash guard cost a batch: the same batch of tiny modules loaded
// with neither, with a do-nothing observer, with the guard's journal, and with both, the four
// taken in turn within each round so that a busy machine slows them alike; and the cost of the
// hooks on the shortest path through them, LoadAddin of an add-in already loaded.
#include "BenchData.h"

#include "zant/addin/AddinManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>

namespace zant::bench {
namespace {

constexpr int kModules = 100;

// Hears everything and does nothing with it, as cheaply as an observer can.
class NullObserver : public IAddinLoadObserver {
public:
    void OnLoadStarting(const AddinLoadStep& step) override { benchmark::DoNotOptimize(step.index); }
    void OnLoadFinished(const AddinLoadStep&, const AddinLoadOutcome& outcome) override
    {
        benchmark::DoNotOptimize(outcome.ownTime);
    }
};

// kModules copies of the tiny module, each in its own directory, all loaded at start-up.
class ProgressData {
public:
    ProgressData() : m_scratch("progress")
    {
        const fs::path module = fs::path(ExecutableDirectory()) / ZANT_BENCH_ADDIN;
        fs::create_directories(m_scratch.Path() / "empty");
        fs::create_directories(m_scratch.Path() / "descriptors");
        for (int i = 0; i < kModules; ++i) {
            const std::string id = AddinId("Zant.Bench.Progress.A", i);
            const fs::path directory = m_scratch.Path() / "modules" / id;
            fs::create_directories(directory);
            const fs::path copy = directory / (id + ".so");
            fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
            WriteDescriptor(m_scratch.Path() / "descriptors" / (id + ".addin"), id, RelativeToExecutable(copy), true, {});
            m_ids.push_back(Wide(id));
        }
        Manager().ReadAddins(Wide(m_scratch.Path() / "descriptors"));
    }

    static ProgressData& Get()
    {
        static ProgressData data;
        return data;
    }

    const std::vector<std::wstring>& Ids() const { return m_ids; }
    std::wstring EmptyDirectory() const { return Wide(m_scratch.Path() / "empty"); }
    std::wstring Journal() const { return Wide(m_scratch.Path() / "addins.journal"); }

private:
    ScratchDirectory m_scratch;
    std::vector<std::wstring> m_ids;
};

enum Mode { kNeither, kObserver, kGuard, kBoth, kModes };
constexpr std::array<const char*, kModes> kModeNames{"neither", "observer", "guard", "both"};

// One batch in the mode given, timed from the call to its return; then everything unloaded again,
// untimed. False when not every add-in loaded or unloaded.
bool TimedBatch(Mode mode, NullObserver& observer, double& seconds)
{
    ProgressData& data = ProgressData::Get();
    AddinManager::SetLoadObserver(mode == kObserver || mode == kBoth ? &observer : nullptr);
    if (mode == kGuard || mode == kBoth) {
        AddinManager::EnableCrashGuard(data.Journal());
    }
    const Clock::time_point start = Clock::now();
    Manager().LoadAddins(data.EmptyDirectory());
    seconds = SecondsSince(start);
    AddinManager::SetLoadObserver(nullptr);
    AddinManager::DisableCrashGuard();
    bool ok = true;
    for (const std::wstring& id : data.Ids()) {
        ok = Manager().UnLoadAddin(id, nullptr) == Succeeded && ok;
    }
    return ok;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BatchWithObserverAndGuard(benchmark::State& state)
{
    const int rounds = static_cast<int>(state.range(0));
    ProgressData::Get();
    const WarningCounter warnings;
    NullObserver observer;
    std::array<std::vector<double>, kModes> times;
    bool ok = true;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // Each round starts with another mode, so that none always follows the same one.
            for (int k = 0; k < kModes; ++k) {
                const Mode mode = static_cast<Mode>((round + k) % kModes);
                double seconds = 0;
                ok = TimedBatch(mode, observer, seconds) && ok;
                times[mode].push_back(seconds);
            }
        }
        state.SetIterationTime(Median(times[kNeither]));
    }
    if (!ok || warnings.Count() != 0) {
        state.SkipWithError("a load or an unload failed");
        return;
    }
    const double neither = Median(times[kNeither]);
    for (int mode = 0; mode < kModes; ++mode) {
        state.counters[std::string(kModeNames[mode]) + "_ms"] = Median(times[mode]) * 1e3;
        if (mode != kNeither) {
            state.counters[std::string(kModeNames[mode]) + "_ratio"] = Median(times[mode]) / neither;
        }
    }
}

// LoadAddin(id) of a loaded add-in: the lookup, the on-demand step's hook and the early return;
// with an observer the step is told to it as well.
void LoadAddinAlreadyLoaded(benchmark::State& state)
{
    ProgressData& data = ProgressData::Get();
    const std::wstring& id = data.Ids().front();
    Manager().LoadAddin(id);
    NullObserver observer;
    AddinManager::SetLoadObserver(state.range(0) != 0 ? &observer : nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Manager().LoadAddin(id));
    }
    AddinManager::SetLoadObserver(nullptr);
    Manager().UnLoadAddin(id, nullptr);
}

BENCHMARK(BatchWithObserverAndGuard)->Arg(25)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAddinAlreadyLoaded)->ArgName("observer")->Arg(0)->Arg(1);

}  // namespace
}  // namespace zant::bench

BENCHMARK_MAIN();
