// Data the benchmarks generate, and their timing and memory helpers.
#include "BenchData.h"

#include "zant/platform/DebugMessageMgr.h"

#include <malloc.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <iomanip>
#include <random>

namespace zant::bench {

AddinManager& Manager()
{
    return *static_cast<AddinManager*>(AddinManager::GetInstance());
}

const std::string& ExecutableDirectory()
{
    // Resolved once, on the first call. parent_path drops the trailing separator, so it is put
    // back: /opt/b/bench gives /opt/b/.
    static const std::string directory = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
    return directory;
}

std::string RelativeToExecutable(const fs::path& target)
{
    // Works on the path text alone, so the target need not exist and symbolic links stay
    // unresolved: /opt/a/m.so seen from /opt/b/ gives ../a/m.so.
    return fs::absolute(target).lexically_relative(ExecutableDirectory()).string();
}

ScratchDirectory::ScratchDirectory(const std::string& purpose, const fs::path& parent)
{
    static std::atomic<int> serial{0};
    // The random number keeps processes apart, the serial number the directories made within one
    // process.
    m_path = parent /
             ("zant-bench-" + purpose + "-" + std::to_string(std::random_device()()) + "-" + std::to_string(serial++));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

ScratchDirectory::~ScratchDirectory()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor; the
    // directory then stays behind.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string AddinId(const std::string& prefix, int index)
{
    std::ostringstream id;
    // setw pads only the next item, the index: 42 becomes 00042. Above 99999 the ids grow longer
    // and text order no longer follows the index, as 100000 sorts before 99999.
    id << prefix << std::setw(5) << std::setfill('0') << index;
    return id.str();
}

void WriteDescriptor(const fs::path& file, const std::string& id, const std::string& modulePath,
                     bool loadAtStartUp, const std::vector<std::string>& dependencies)
{
    // Replaces an existing file. The values are written without XML escaping, so they must not
    // contain & or <.
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!-- Generated for the start-up benchmarks. -->\n"
           "<Addin>\n"
        << "  <Id>" << id << "</Id>\n"
        << "  <Company>Zant Software Engineering Ltd.</Company>\n"
        << "  <Name>Benchmark add-in " << id << "</Name>\n"
        << "  <ModuleGroup>{6F1C2B1E-0D5A-4C3B-9E7F-1A2B3C4D5E60}</ModuleGroup>\n"
        << "  <RelativePath>" << modulePath << "</RelativePath>\n"
        << "  <LoadAtStartUp>" << (loadAtStartUp ? "true" : "false") << "</LoadAtStartUp>\n"
        << "  <Intrinsic>false</Intrinsic>\n"
        << "  <Dependencies>\n";
    for (const std::string& dependency : dependencies) {
        out << "    <Dependency>" << dependency << "</Dependency>\n";
    }
    out << "  </Dependencies>\n"
           "</Addin>\n";
}

std::wstring Wide(const fs::path& path)
{
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());  // the generated paths are ASCII
}

std::size_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    // malloc serves large blocks by mmap and counts them apart from its arenas, so both figures
    // are added.
    return info.uordblks + info.hblkhd;
}

std::size_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of the label; stoul passes over the blanks and stops at the
            // unit, so 2048 kB gives 2097152.
            return std::stoul(line.substr(6)) * 1024;  // in kB
        }
    }
    return 0;
}

}  // namespace zant::bench
