// What each warning of the manager means for the person reading the tool's output.
#include "Explanations.h"

#include "zant/addin/internal/WarningCatalog.h"

namespace zant::tool {

std::string Explain(const std::string& function, int line)
{
    for (const warnings::WarningRow& row : warnings::AllRows()) {
        if (row.line == line && function == row.function) {
            return row.explanation;
        }
    }
    return std::string();
}

}  // namespace zant::tool
