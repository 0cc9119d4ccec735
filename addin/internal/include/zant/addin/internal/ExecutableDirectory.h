// The directory of the host's executable, the base of relative module and descriptor paths.
#pragma once

#include "zant/addin/internal/DetailExport.h"

#include <string>

namespace zant::detail {

/// The executable's directory up to and including its last separator (the platform's: a
/// backslash on Windows, where a forward slash does not count); empty when the path has none.
ZANT_ADDIN_DETAIL_API const std::wstring& GetExecutableDirectory();

/// The directory "Teigha" beside the executable, as FilePath::Combine joins it; asked once.
ZANT_ADDIN_DETAIL_API const std::wstring& GetTeighaDirectory();

/// The host's executable, whose path and status key the descriptor cache: the running
/// executable's path, asked once, unless the tool's stand-in host named another.
ZANT_ADDIN_DETAIL_API const std::wstring& GetHostExecutable();

/// Makes `executable` the host's executable for the rest of the process (the tool's stand-in
/// host, through OverrideHostExecutable); a host never calls it.
void SetHostExecutable(const std::wstring& executable);

/// Makes `directory` (a separator is added when it lacks one) the executable's directory for
/// the rest of the process, "Teigha" beside it included. Only for the tool's stand-in host,
/// through OverrideExecutableDirectory; a host never calls it.
void SetExecutableDirectory(const std::wstring& directory);

}  // namespace zant::detail
