// The directory of the host's executable.
#include "ExecutableDirectory.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/FilePath.h"

namespace zant::detail {

const std::wstring& GetExecutableDirectory()
{
    // The executable does not move while the process runs: ask the system once.
    static const std::wstring directory = [] {
        const std::wstring path = os::GetExecutablePath();
        const std::size_t last = path.rfind(os::PathSeparator());
        return last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
    }();
    return directory;
}

const std::wstring& GetTeighaDirectory()
{
    // Every load puts it in front of the search path; it follows from the executable's
    // directory, which does not change.
    static const std::wstring directory = FilePath::Combine(GetExecutableDirectory(), L"Teigha");
    return directory;
}

}  // namespace zant::detail
