// Discovery: ReadAddins of a tree of typical descriptors into the registry, against the floors
// of walking, reading, parsing and checking the same files with nothing in between (by paths, and
// by directory descriptors with the fewest system calls), and the manager's walk and reader
// registering nothing.
#include "BenchData.h"
#include "Floors.h"
#include "SideBySide.h"
#include "zant/addin/internal/DescriptorWalk.h"

#include <benchmark/benchmark.h>

#include <map>
#include <fstream>
#include <memory>

namespace zant::bench {
namespace {

// Descriptors spread over this many subdirectories, as an installation spreads them.
constexpr int kSubdirectories = 100;

// The module files of one size, made once: empty files, since discovery only checks that a
// module exists. They lie under the executable's directory, as installed modules do, so that
// each descriptor names its module by a short relative path found at the first check. Each
// tree is written anew with ids not registered yet, so that every pass registers every
// record, as a start-up does.
class DiscoveryData {
public:
    explicit DiscoveryData(int count)
        : m_count(count),
          m_scratch("discovery" + std::to_string(count)),
          m_modules("modules" + std::to_string(count), ExecutableDirectory())
    {
        const fs::path modules = m_modules.Path();
        fs::create_directories(modules);
        for (int i = 0; i < count; ++i) {
            const fs::path module = modules / ("m" + std::to_string(i) + ".so");
            std::ofstream(module).put('\0');
            m_modulePaths.push_back(RelativeToExecutable(module));
        }
    }

    static DiscoveryData& For(int count)
    {
        static std::map<int, std::unique_ptr<DiscoveryData>> sizes;
        std::unique_ptr<DiscoveryData>& data = sizes[count];
        if (!data) {
            data = std::make_unique<DiscoveryData>(count);
        }
        return *data;
    }

    // A new tree whose ids carry the pass number.
    fs::path WriteTree()
    {
        const int pass = m_passes++;
        const fs::path root = m_scratch.Path() / ("tree" + std::to_string(pass));
        const std::string prefix = "Zant.Bench.D" + std::to_string(m_count) + ".P" + std::to_string(pass) + ".A";
        for (int d = 0; d < kSubdirectories; ++d) {
            fs::create_directories(root / ("group" + std::to_string(d)));
        }
        for (int i = 0; i < m_count; ++i) {
            const fs::path file =
                root / ("group" + std::to_string(i % kSubdirectories)) / ("addin" + std::to_string(i) + ".addin");
            std::vector<std::string> dependencies{"Zant.Platform.Core"};
            if (i > 0) {
                dependencies.push_back(AddinId(prefix, i - 1));
            }
            WriteDescriptor(file, AddinId(prefix, i), m_modulePaths[static_cast<std::size_t>(i)], i % 4 != 0,
                            dependencies);
        }
        return root;
    }

private:
    int m_count;
    ScratchDirectory m_scratch;
    ScratchDirectory m_modules;
    std::vector<std::string> m_modulePaths;
    int m_passes = 0;
};

// The manager's own walk and reader with a visitor that registers nothing: how much of the
// manager's time is the registry's (the records kept, the ordered map's search and insertion).
class UnregisteringVisitor final : public detail::DescriptorVisitor {
public:
    bool Register(detail::DescriptorRecord& record, std::wstring&) override
    {
        ++read;
        textUnits += record.id.size() + record.modulePath.size();
        return true;
    }
    std::size_t read = 0;
    std::size_t textUnits = 0;
};

std::size_t WalkUnregistered(const std::wstring& root, const std::wstring& executableDirectory)
{
    UnregisteringVisitor visitor;
    detail::WalkDescriptors(root, executableDirectory, visitor);
    return visitor.textUnits == 0 ? 0 : visitor.read;
}

void Discovery(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DiscoveryData& data = DiscoveryData::For(count);
    const fs::path tree = data.WriteTree();
    const std::string root = tree.string();
    const std::wstring wideRoot = Wide(tree);
    const std::wstring wideExecutableDirectory = Wide(fs::path(ExecutableDirectory()));
    const WarningCounter warnings;
    const std::size_t registeredBefore = Manager().GetAllAddinIds().size();

    // Every side starts from a warm cache of directory entries and file pages.
    if (FloorDiscover(root, ExecutableDirectory()) != static_cast<std::size_t>(count) ||
        FloorDiscoverFast(root, ExecutableDirectory()) != static_cast<std::size_t>(count)) {
        state.SkipWithError("a floor did not find every module");
        return;
    }
    const auto found = [count](std::size_t modules) { return modules == static_cast<std::size_t>(count); };
    std::vector<Side> sides = {
        {"manager", 1, false, [&] { Manager().ReadAddins(wideRoot); return true; }},
        {"floor", -1, false, [&] { return found(FloorDiscover(root, ExecutableDirectory())); }},
        {"fast_floor", 1, true, [&] { return found(FloorDiscoverFast(root, ExecutableDirectory())); }},
        {"unregistered", 2, false, [&] { return found(WalkUnregistered(wideRoot, wideExecutableDirectory)); }},
    };
    std::string failed;
    for (auto _ : state) {
        const double managerBefore = sides[0].spent.seconds;
        failed += RunSides(sides);
        state.SetIterationTime(sides[0].spent.seconds - managerBefore);
    }
    if (!failed.empty() || warnings.Count() != 0 ||
        Manager().GetAllAddinIds().size() != registeredBefore + static_cast<std::size_t>(count)) {
        state.SkipWithError("the manager did not register every descriptor without a warning");
        return;
    }
    ReportSides(state, sides, count);
    std::error_code ignored;
    fs::remove_all(tree, ignored);
}
// One pass per repetition: a second pass over the same tree would find every id registered.
BENCHMARK(Discovery)
    ->Arg(1000)
    ->Arg(10000)
    ->ComputeStatistics("min", Lowest)
    ->ComputeStatistics("max", Highest)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zant::bench

BENCHMARK_MAIN();
