// Finding an add-in module's entry points.
#pragma once

#include "zant/platform/FileSystem.h"

#include <string>

namespace zant::detail {

/// The entry points of add-in modules take nothing and give nothing the manager uses.
using EntryPoint = void (*)();

/// The module's export of that name, in the loader's narrow form (converted once by the
/// manager, not at every lookup); null when missing.
EntryPoint FindEntryPoint(ModuleHandle module, const std::string& symbol);

}  // namespace zant::detail
