// Capturing warnings through the debug message service.
#include "zant/test/Warnings.h"

#include "zant/addin/internal/WarningCatalog.h"
#include "zant/platform/StringUtil.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace zant::test {
namespace {

// A warning of the manager that its table does not know is a fault of the library: the tool
// could not read it back.
void CheckAgainstTheTable(const DebugWarning& warning)
{
    // Warnings from other source units skip the table, since the && stops before Parse. One from
    // the manager must parse back from its line, function and message, or the process ends here.
    if (warning.file == warnings::kSourceUnit &&
        !warnings::Parse(warning.file, warning.line, warning.function, warning.message)) {
        std::fprintf(stderr, "a warning of the manager that its warning table does not know: %d %s %s\n", warning.line,
                     warning.function.c_str(), StringUtil::ToString(warning.message).c_str());
        // abort need not flush open streams, so the message is pushed out first.
        std::fflush(stderr);
        std::abort();
    }
}

}  // namespace

void PrintTo(const Warning& warning, std::ostream* out)
{
    *out << "{" << warning.line << ", " << warning.function << ", \"" << StringUtil::ToString(warning.message) << "\"}";
}

WarningCapture::WarningCapture(Callback onWarning, bool keep) : m_onWarning(std::move(onWarning)), m_keep(keep)
{
    // The handler holds this, so the object must stay in place until its destructor runs. Captures
    // that overlap must end in reverse order, because each puts back the handler it found.
    m_previous = DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([this](const DebugWarning& warning) {
        CheckAgainstTheTable(warning);
        ++m_count;
        // The count rises even when nothing is kept; Manager() then returns an empty list.
        if (m_keep) {
            m_warnings.push_back(warning);
        }
        // The callback runs last, so the count already includes its warning.
        if (m_onWarning) {
            m_onWarning(warning);
        }
    });
}

WarningCapture::~WarningCapture()
{
    DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler(std::move(m_previous));
}

std::vector<Warning> WarningCapture::Manager() const
{
    std::vector<Warning> result;
    for (const DebugWarning& warning : m_warnings) {
        if (warning.file == warnings::kSourceUnit) {
            result.push_back(Warning{warning.line, warning.function, warning.message});
        }
    }
    return result;
}

}  // namespace zant::test
