// Finding an add-in module's entry points.
#pragma once

#include "zant/platform/FileSystem.h"

#include <string>

namespace zant::detail {

/// The entry points of add-in modules take nothing and give nothing the manager uses.
using EntryPoint = void (*)();

/// The module's export of that (wide) name, looked up by its narrow form; null when missing.
EntryPoint FindEntryPoint(ModuleHandle module, const std::wstring& name);

}  // namespace zant::detail
