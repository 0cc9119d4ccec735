// The directory of the host's executable.
#include "ExecutableDirectory.h"

#include "zant/os/OsLayer.h"

namespace zant::detail {

std::wstring GetExecutableDirectory()
{
    // The executable does not move while the process runs: ask the system once.
    static const std::wstring directory = [] {
        const std::wstring path = os::GetExecutablePath();
        const std::size_t last = path.rfind(os::PathSeparator());
        return last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
    }();
    return directory;
}

}  // namespace zant::detail
