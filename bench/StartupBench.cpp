// What start-up costs: reading descriptors, walking configuration trees, ordering ids.
#include "zant/addin/AddinManager.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/StringUtil.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace fs = std::filesystem;

// The cast is unchecked, so it holds only while the object behind GetInstance really is an
// AddinManager. The descriptor benchmarks all go through this accessor.
zant::AddinManager& Manager()
{
    return *static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
}

// A tree of `count` descriptors, ten to a directory, whose modules are this executable (any
// existing file will do: nothing is loaded).
class DescriptorTree {
public:
    // Writes the whole tree to disk. The object's address in the root's name keeps trees that are
    // alive together in this process apart, even with equal counts.
    explicit DescriptorTree(int count)
        : m_root(fs::temp_directory_path() / ("zant-bench-" + std::to_string(count) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this))))
    {
        const std::string module = fs::read_symlink("/proc/self/exe").u8string();
        for (int i = 0; i < count; ++i) {
            // Integer division fills the groups: descriptors 0 to 9 go to group0, 10 to group1,
            // and a count of 1000 ends at group99.
            const fs::path directory = m_root / ("group" + std::to_string(i / 10));
            fs::create_directories(directory);
            // The temporary stream closes at the end of this statement, so each descriptor is
            // complete on disk before the next begins.
            std::ofstream(directory / ("addin" + std::to_string(i) + ".addin"))
                << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Addin>\n  <Id>Bench" << count << "_" << i
                << "</Id>\n  <Company>Zant</Company>\n  <Name>Benchmark add-in</Name>\n"
                   "  <ModuleGroup>{6F1C2B1E-0D5A-4C3B-9E7F-1A2B3C4D5E60}</ModuleGroup>\n"
                << "  <RelativePath>" << module << "</RelativePath>\n"
                << "  <LoadAtStartUp>true</LoadAtStartUp>\n  <Intrinsic>false</Intrinsic>\n"
                   "  <Dependencies><Dependency>Core</Dependency><Dependency>Geometry</Dependency></Dependencies>\n"
                   "</Addin>\n";
        }
    }
    ~DescriptorTree()
    {
        std::error_code ignored;
        // The error_code overload reports failure without throwing a filesystem error, which would
        // end the program if it left a destructor.
        fs::remove_all(m_root, ignored);
    }
    std::wstring Root() const { return zant::StringUtil::ToWString(m_root.u8string()); }
    // Names a file that exists only when the tree was built with a count of at least 1.
    std::wstring First() const { return zant::StringUtil::ToWString((m_root / "group0" / "addin0.addin").u8string()); }

private:
    fs::path m_root;
};

// Warnings of repeated reads (the ids are registered after the first pass) are not the subject.
struct QuietWarnings {
    QuietWarnings() { zant::DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([](const zant::DebugWarning&) {}); }
    // Sets a null handler instead of putting back an earlier one, so these guards do not nest.
    ~QuietWarnings() { zant::DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler(nullptr); }
};

void ReadOneDescriptor(benchmark::State& state)
{
    // Built ahead of the loop, so writing the files is not timed.
    const DescriptorTree tree(1);
    for (auto _ : state) {
        bool valid = false;
        benchmark::DoNotOptimize(Manager().ReadAddin(tree.First(), valid));
    }
}
BENCHMARK(ReadOneDescriptor);

void WalkConfigurationTree(benchmark::State& state)
{
    const DescriptorTree tree(static_cast<int>(state.range(0)));
    const QuietWarnings quiet;
    for (auto _ : state) {
        Manager().ReadAddins(tree.Root());
    }
    // Counts descriptors, not passes, so rates compare across tree sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(WalkConfigurationTree)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void OrderIds(benchmark::State& state)
{
    std::vector<std::wstring> ids;
    for (int i = 0; i < state.range(0); ++i) {
        // 7919 shares no factor with 100000, so these ids are distinct but unsorted: i = 12 gives
        // 95028, i = 13 gives 2947. The 21 shared leading characters make each comparison go deep.
        ids.push_back(L"Company.Product.Addin" + std::to_wstring(i * 7919 % 100000));
    }
    for (auto _ : state) {
        // Timing covers building the set, copying the strings and destroying it.
        zant::WStringSet set(ids.begin(), ids.end());
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OrderIds)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
