// What each warning of the manager means for the person reading the tool's output.
#include "Explanations.h"

#include "zant/addin/internal/WarningCatalog.h"

namespace zant::tool {

std::string Explain(const std::string& function, int line)
{
    const warnings::WarningRow* row = warnings::FindRow(line, function);
    return row == nullptr ? std::string() : row->explanation;
}

}  // namespace zant::tool
