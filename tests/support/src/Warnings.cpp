// Capturing warnings through the debug message service.
#include "zant/test/Warnings.h"

#include "zant/addin/internal/WarningCatalog.h"
#include "zant/platform/StringUtil.h"

#include <gtest/gtest.h>

namespace zant::test {

void PrintTo(const Warning& warning, std::ostream* out)
{
    *out << "{" << warning.line << ", " << warning.function << ", \"" << StringUtil::ToString(warning.message) << "\"}";
}

WarningCapture::WarningCapture()
{
    m_previous = DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([this](const DebugWarning& warning) {
        // Every warning of the manager has its row in the catalogue the tool reads them back with.
        if (warning.file == warnings::kSourceUnit &&
            !warnings::Parse(warning.file, warning.line, warning.function, warning.message)) {
            ADD_FAILURE() << "a warning of the manager that the catalogue does not know: " << warning.line << " "
                          << warning.function << " " << StringUtil::ToString(warning.message);
        }
        m_warnings.push_back(warning);
    });
}

WarningCapture::~WarningCapture()
{
    DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler(m_previous);
}

std::vector<Warning> WarningCapture::Manager() const
{
    std::vector<Warning> result;
    for (const DebugWarning& warning : m_warnings) {
        if (warning.file == "AddinManager") {
            result.push_back(Warning{warning.line, warning.function, warning.message});
        }
    }
    return result;
}

}  // namespace zant::test
