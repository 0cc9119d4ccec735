// The tool-only override of the executable's directory, exported for zant-addin.
#include "zant/addin/internal/ExecutableDirectoryOverride.h"

#include "zant/addin/internal/ExecutableDirectory.h"

namespace zant::internal {

void OverrideExecutableDirectory(const std::wstring& directory)
{
    detail::SetExecutableDirectory(directory);
}

}  // namespace zant::internal
