// The tool-only override of the directory the manager takes for the host's executable; exported
// by ZantAddin for zant-addin, declared only here, never installed.
#pragma once

#include "zant/addin/AddinExport.h"

#include <string>

namespace zant::internal {

/// From now on the manager resolves module paths, the one-directory batch and the "Teigha" and
/// "FormatTranslator" directories against `directory` instead of the executable's own directory.
/// zant-addin run calls it to stand in for a host installed elsewhere; no host should.
ZANT_ADDIN_MANAGER_API void OverrideExecutableDirectory(const std::wstring& directory);

}  // namespace zant::internal
