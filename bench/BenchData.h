// Data the benchmarks generate: descriptor trees, copies of the tiny add-in module, timing and
// memory helpers shared by the benchmark programs.
#pragma once

#include "zant/addin/AddinManager.h"
#include "zant/test/Warnings.h"

#include <chrono>
#include <ctime>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zant::bench {

namespace fs = std::filesystem;

/// The manager of the process.
AddinManager& Manager();

/// The directory of this executable with its trailing separator, as the manager resolves
/// relative module paths against it.
const std::string& ExecutableDirectory();

/// The path of `target` relative to the executable's directory, as an installed descriptor
/// names its module (the manager then needs one existence check to find it).
std::string RelativeToExecutable(const fs::path& target);

/// A fresh directory under the system's temporary directory (or under `parent`), removed with
/// the object.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& purpose, const fs::path& parent = fs::temp_directory_path());
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const fs::path& Path() const noexcept { return m_path; }

private:
    fs::path m_path;
};

/// The id of the `index`th add-in of a set: zero-padded, so that ascending ids are ascending
/// indices, as the manager orders them.
std::string AddinId(const std::string& prefix, int index);

/// Writes a typical descriptor of about 500 bytes (UTF-8, the eight elements, a comment).
void WriteDescriptor(const fs::path& file, const std::string& id, const std::string& modulePath,
                     bool loadAtStartUp, const std::vector<std::string>& dependencies);

/// Wide text of a narrow path as the manager takes it.
std::wstring Wide(const fs::path& path);

/// Counts the warnings raised while it lives and keeps them off the standard error.
class WarningCounter : public zant::test::WarningCapture {
public:
    WarningCounter() : WarningCapture(nullptr, false) {}
};

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Processor time of the process, user and system: on a busy machine it varies less than the
/// elapsed time, since time spent waiting for a processor does not count.
inline double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

/// Elapsed and processor seconds, summed over a benchmark's iterations.
struct Spent {
    double seconds = 0;
    double cpu = 0;
};

/// Runs `work`, adds its elapsed and processor seconds to `spent` and returns the elapsed ones.
template <typename Work>
double Timed(Spent& spent, Work&& work)
{
    const double cpuStart = CpuSeconds();
    const Clock::time_point start = Clock::now();
    work();
    const double seconds = SecondsSince(start);
    spent.cpu += CpuSeconds() - cpuStart;
    spent.seconds += seconds;
    return seconds;
}

/// Bytes of heap in use (malloc's own count) and the resident set size of the process.
std::size_t HeapInUse();
std::size_t ResidentBytes();

}  // namespace zant::bench
