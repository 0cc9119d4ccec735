// The module inspector on Windows: PE modules, searched for as LoadLibrary does.
#include "zant/tool/ModuleInspector.h"

namespace zant::tool {

ModuleReport InspectModule(const std::wstring&)
{
    ModuleReport report;
    report.error = "reading PE modules is not built yet";
    return report;
}

}  // namespace zant::tool
