// The tool-only overrides of the directory the manager takes for the host's executable and of the
// executable itself; exported by ZantAddin for zant-addin, declared only here, never installed.
#pragma once

#include "zant/addin/AddinExport.h"

#include <string>

namespace zant::internal {

/// From now on the manager resolves module paths, the one-directory batch and the "Teigha" and
/// "FormatTranslator" directories against `directory` instead of the executable's own directory.
/// zant-addin run calls it to stand in for a host installed elsewhere; no host should.
ZANT_ADDIN_MANAGER_API void OverrideExecutableDirectory(const std::wstring& directory);

/// From now on the manager's descriptor cache is keyed by `executable` (its path and its status)
/// instead of the running executable: zant-addin run uses a host's cache as that host would.
ZANT_ADDIN_MANAGER_API void OverrideHostExecutable(const std::wstring& executable);

}  // namespace zant::internal
