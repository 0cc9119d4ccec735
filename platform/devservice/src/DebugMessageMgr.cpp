// The debug message service and its default handler on standard error.
#include "zant/platform/DebugMessageMgr.h"

#include "zant/common/ForeignException.h"
#include "zant/platform/StringUtil.h"

#include <cstdio>
#include <utility>

namespace zant {
namespace {

// Passes each warning to one process-wide handler, or writes it to standard error when none is
// installed. The call runs inside a catch-all, so an exception from a handler does not reach the
// code that warned.
void WriteToStandardError(const DebugWarning& warning)
{
    const std::string line = warning.file + "(" + std::to_string(warning.line) + ") " + warning.function + ": " +
                             StringUtil::ToString(warning.message) + "\n";
    // Writing by length keeps a message with an embedded null character whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

DebugMessageMgr* DebugMessageMgr::GetDebugMessageMgr()
{
    static DebugMessageMgr manager;
    return &manager;
}

void DebugMessageMgr::ShowDebugWarn(const std::string& file, int line, const std::string& function,
                                    const std::wstring& message, const std::wstring& author, const std::wstring& date)
{
    try {
        DebugWarning warning{file, line, function, message, author, date};
        // A copy, so that a handler may replace itself while it runs.
        const WarnHandler handler = m_handler;
        if (handler) {
            handler(warning);
        } else {
            WriteToStandardError(warning);
        }
    } catch (...) {
        if (IsForeignException()) {
            throw;  // the handler ended its thread: kept, the run time would end the process
        }
        std::fputs("DebugMessageMgr: a warning handler failed\n", stderr);
    }
}

DebugMessageMgr::WarnHandler DebugMessageMgr::SetWarnHandler(WarnHandler handler)
{
    WarnHandler previous = std::move(m_handler);
    // The move leaves m_handler unspecified, so this assignment is needed even for an empty
    // handler.
    m_handler = std::move(handler);
    return previous;
}

}  // namespace zant
