// Finding an add-in module's entry points.
#include "EntryPoint.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"

namespace zant::detail {

EntryPoint FindEntryPoint(ModuleHandle module, const std::wstring& name)
{
    // The names are stored wide and converted at each lookup, as the loader wants narrow text.
    return reinterpret_cast<EntryPoint>(os::FindSymbol(module, StringUtil::ToString(name).c_str()));
}

}  // namespace zant::detail
