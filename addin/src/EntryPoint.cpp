// Finding an add-in module's entry points.
#include "EntryPoint.h"

#include "zant/os/OsLayer.h"

namespace zant::detail {

EntryPoint FindEntryPoint(ModuleHandle module, const std::string& symbol)
{
    return reinterpret_cast<EntryPoint>(os::FindSymbol(module, symbol.c_str()));
}

}  // namespace zant::detail
