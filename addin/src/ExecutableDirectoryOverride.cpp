// The tool-only overrides of the executable's directory and of the executable, exported for zant-addin.
#include "zant/addin/internal/ExecutableDirectoryOverride.h"

#include "zant/addin/internal/ExecutableDirectory.h"

namespace zant::internal {

void OverrideExecutableDirectory(const std::wstring& directory)
{
    detail::SetExecutableDirectory(directory);
}

void OverrideHostExecutable(const std::wstring& executable)
{
    detail::SetHostExecutable(executable);
}

}  // namespace zant::internal
