// The directory of the host's executable.
#include "zant/addin/internal/ExecutableDirectory.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/FilePath.h"

namespace zant::detail {
namespace {

// The executable does not move while the process runs: the system is asked once.
std::wstring& StoredExecutable()
{
    static std::wstring path = os::GetExecutablePath();
    return path;
}

std::wstring& StoredExecutableDirectory()
{
    static std::wstring directory = [] {
        const std::wstring path = os::GetExecutablePath();
        const std::size_t last = path.rfind(os::PathSeparator());
        return last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
    }();
    return directory;
}

// Every load puts it in front of the search path; it follows from the executable's directory.
std::wstring& StoredTeighaDirectory()
{
    static std::wstring directory = FilePath::Combine(StoredExecutableDirectory(), L"Teigha");
    return directory;
}

}  // namespace

const std::wstring& GetExecutableDirectory()
{
    return StoredExecutableDirectory();
}

const std::wstring& GetTeighaDirectory()
{
    return StoredTeighaDirectory();
}

const std::wstring& GetHostExecutable()
{
    return StoredExecutable();
}

void SetHostExecutable(const std::wstring& executable)
{
    StoredExecutable() = executable;
}

void SetExecutableDirectory(const std::wstring& directory)
{
    std::wstring& stored = StoredExecutableDirectory();
    stored = directory;
    if (!stored.empty() && stored.back() != os::PathSeparator()) {
        stored += os::PathSeparator();
    }
    StoredTeighaDirectory() = FilePath::Combine(stored, L"Teigha");
}

}  // namespace zant::detail
