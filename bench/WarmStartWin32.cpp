// The warm start on Windows, for its measurement under Wine (where Google Benchmark is not
// built): ReadAddins with the descriptor cache on a tree of unchanged descriptors against the
// floor of the directory walk with its status queries alone (WarmFloorWin32.cpp) and the
// manager's cold start, each side a process of its own (this program started again), the sides in
// a new order each repetition.
//   WarmStartWin32 [COUNT] [REPETITIONS]       the measurement (default 2000 descriptors, 10)
//   WarmStartWin32 --side NAME ROOT CACHE END  one side, reporting its time through the channel
#include "WarmFloorWin32.h"

#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/DescriptorCache.h"
#include "zant/os/ChildProcess.h"
#include "zant/os/OsLayer.h"
#include "zant/os/Process.h"
#include "zant/test/Warnings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Descriptor i goes to directory i modulo this, so the default 2000 descriptors lie 20 to a
// directory; number 205, for example, lands in group5.
constexpr int kSubdirectories = 100;

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());  // the paths and names here are ASCII
}

// ReadAddins and the checks after it must reach the same object. Because each side runs in a
// process of its own, no side sees add-ins that another one registered.
zant::AddinManager& Manager()
{
    return *static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
}

// One side's timed work in this process; false when it did not find every descriptor.
bool Side(const std::string& name, const std::wstring& root, const std::wstring& cache, std::size_t count)
{
    if (name == "floor") {
        // The module files lie in "mods", a sibling of the tree, so its path is derived from the
        // parent of the root. The walk must account for exactly as many descriptors as were
        // written.
        return zant::bench::FloorWalkWithStatus(root, fs::path(root).parent_path().wstring() + L"\\mods") == count;
    }
    // The cache has to be enabled before ReadAddins runs. The cold side skips this and parses
    // without it.
    if (name != "cold" && !zant::AddinManager::EnableDescriptorCache(cache)) {
        return false;
    }
    Manager().ReadAddins(root);
    const std::size_t replayed = zant::detail::ManagerDescriptorCacheCounts().replayed;
    // Finding every id is not enough: "warm" counts only if all descriptors were replayed from the
    // cache, and "write" only if none was, which shows that it started without usable entries.
    return Manager().GetAllAddinIds().size() == count && (name != "warm" || replayed == count) &&
           (name != "write" || replayed == 0);
}

// Starts this program for one side and gives the seconds it reported; negative on failure.
double RunSide(const std::string& name, const std::wstring& root, const std::wstring& cache, std::size_t count)
{
    zant::os::Channel channel;
    if (!zant::os::OpenChannel(channel)) {
        return -1;
    }
    const std::wstring end = zant::os::ChannelEndText(channel.write);
    zant::os::StartOptions options;
    options.channel = &channel;
    zant::os::ChildProcess child = zant::os::StartProgram(
        zant::os::GetExecutablePath(), {L"--side", Wide(name), root, cache, std::to_wstring(count), end}, options);
    std::string bytes;
    while (child && zant::os::ReadChannel(channel.read, bytes, 120000) != zant::os::ChannelRead::Closed) {
    }
    zant::os::CloseChannel(channel.read);
    const std::optional<zant::os::ProcessEnd> ended = zant::os::WaitProcess(child);
    // The failure value stands until a complete report arrives. A steady clock gives no negative
    // duration, so callers can test for less than zero.
    double seconds = -1;
    // The report is the raw bytes of one double. A side that failed sends nothing and exits with
    // 1, so either test rejects it.
    if (ended && ended->Status() == 0 && bytes.size() == sizeof seconds) {
        std::memcpy(&seconds, bytes.data(), sizeof seconds);
    }
    return seconds;
}

// Takes its own copy to sort, leaving the caller's values in repetition order. For an even count
// it gives the upper of the two middle values: with 10 repetitions, index 5, the sixth smallest.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int Measure(std::size_t count, int repetitions)
{
    const fs::path scratch = fs::temp_directory_path() / ("zant-warm-" + std::to_string(std::random_device()()));
    const fs::path tree = scratch / "tree";
    fs::create_directories(scratch / "mods");
    for (int d = 0; d < kSubdirectories; ++d) {
        fs::create_directories(tree / ("group" + std::to_string(d)));
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The full path of this one-byte file is written into the descriptor below, so the module
        // each descriptor names exists on disk.
        const fs::path module = scratch / "mods" / ("m" + std::to_string(i) + ".so");
        std::ofstream(module).put('\0');
        std::ofstream out(tree / ("group" + std::to_string(i % kSubdirectories)) / ("addin" + std::to_string(i) + ".addin"),
                          std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Addin>\n  <Id>Zant.Bench.Wine.A" << i << "</Id>\n"
            << "  <Company>Zant Software Engineering Ltd.</Company>\n  <Name>Benchmark add-in " << i << "</Name>\n"
            << "  <ModuleGroup>{6F1C2B1E-0D5A-4C3B-9E7F-1A2B3C4D5E60}</ModuleGroup>\n"
            << "  <RelativePath>" << module.string() << "</RelativePath>\n"
            << "  <LoadAtStartUp>true</LoadAtStartUp>\n  <Intrinsic>false</Intrinsic>\n"
            << "  <Dependencies>\n    <Dependency>Zant.Platform.Core</Dependency>\n  </Dependencies>\n</Addin>\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // past the cache's margin
    const std::wstring root = tree.wstring();
    const std::wstring cache = (scratch / "descriptors.cache").wstring();
    // The order matters: "write" leaves the cache that "warm" then replays. Both results are only
    // tested for failure; neither time enters the medians.
    if (RunSide("write", root, cache, count) < 0 || RunSide("warm", root, cache, count) < 0) {
        std::fprintf(stderr, "WarmStartWin32: the cache was not written, or not taken whole\n");
        return 1;
    }
    std::vector<std::string> sides{"warm", "floor", "cold"};
    std::map<std::string, std::vector<double>> seconds;
    std::vector<double> ratios;
    // The fixed seed makes the sequence of orders repeat from one run of this program to the next.
    std::mt19937 random(22);
    for (int r = 0; r < repetitions; ++r) {
        std::shuffle(sides.begin(), sides.end(), random);
        std::map<std::string, double> run;
        for (const std::string& side : sides) {
            run[side] = RunSide(side, root, cache, count);
            if (run[side] < 0) {
                std::fprintf(stderr, "WarmStartWin32: the side %s failed\n", side.c_str());
                return 1;
            }
            seconds[side].push_back(run[side]);
        }
        // Warm is divided by the floor of the same repetition, so a slow spell of the machine that
        // hits both largely cancels out. Warm 30 ms against floor 20 ms gives 1.5.
        ratios.push_back(run["warm"] / run["floor"]);
        std::printf("repetition %d: warm %.1f ms, floor %.1f ms, cold %.1f ms, warm / floor %.3f\n", r + 1,
                    run["warm"] * 1e3, run["floor"] * 1e3, run["cold"] * 1e3, ratios.back());
    }
    // The two ratios are formed differently: warm / floor is the median of the paired ratios, warm
    // / cold the quotient of two medians.
    std::printf("%zu descriptors, medians of %d repetitions: warm %.1f ms, floor (walk and status queries) %.1f ms, "
                "cold %.1f ms; warm / floor %.3f (the median of the per-repetition ratios), warm / cold %.3f\n",
                count, repetitions, Median(seconds["warm"]) * 1e3, Median(seconds["floor"]) * 1e3,
                Median(seconds["cold"]) * 1e3, Median(ratios), Median(seconds["warm"]) / Median(seconds["cold"]));
    // With the error code overload, a file that cannot be deleted neither throws nor spoils a
    // finished measurement.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = zant::os::ProgramArguments(argc, argv);
    if (arguments.size() == 6 && arguments[0] == "--side") {
        const zant::test::WarningCapture quiet(nullptr, false);
        const std::size_t count = std::strtoul(arguments[4].c_str(), nullptr, 10);
        // The clock starts inside the side's process and stops before the report is written, so
        // process creation and the channel are not part of the time.
        const Clock::time_point start = Clock::now();
        const bool ok = Side(arguments[1], Wide(arguments[2]), Wide(arguments[3]), count);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const zant::os::ChannelEnd end = zant::os::ChannelEndFromText(Wide(arguments[5]));
        return ok && zant::os::WriteChannel(end, reinterpret_cast<const char*>(&seconds), sizeof seconds) ? 0 : 1;
    }
    const std::size_t count = arguments.size() > 0 ? std::strtoul(arguments[0].c_str(), nullptr, 10) : 2000;
    const int repetitions = arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 10;
    return Measure(count, repetitions);
}
