// Warnings as the tool keeps them: the manager's records and warnings from elsewhere.
#include "WarningLog.h"

#include "TextEscape.h"

#include <utility>

namespace zant::tool {

namespace {

// The source unit of every warning of the manager.
constexpr const char kManager[] = "AddinManager";

}  // namespace

// The first known of four sources becomes the subject: add-in id, descriptor, "path" slot,
// "directory" slot. With all four empty, the concerns stay empty.
ToolWarning FromRecord(const AddinWarningRecord& record)
{
    ToolWarning shown;
    // The file comes from the constant, not the record; SameWarning compares against the same one.
    shown.warning.file = kManager;
    shown.warning.line = record.line;
    shown.warning.function = record.function;
    shown.warning.message = record.message;
    shown.why = record.explanation;
    // The empty id names no add-in a reader could find.
    if (record.hasAddin && !record.addinId.empty()) {
        shown.concerns = record.addinId;
    } else if (!record.descriptor.empty()) {
        shown.concerns = record.descriptor;
    } else {
        shown.concerns = record.Slot("path");
        if (shown.concerns.empty()) {
            shown.concerns = record.Slot("directory");
        }
    }
    return shown;
}

ToolWarning FromDebugWarning(const DebugWarning& warning, const std::wstring& concerns)
{
    ToolWarning shown{warning, concerns, std::string()};
    // Rows are looked up by line and function alone, so the file must match first. Without a row,
    // the explanation stays empty.
    if (warning.file == kManager) {
        if (const AddinWarningInfo* row = FindAddinWarning(warning.line, warning.function.c_str())) {
            shown.why = row->explanation;
        }
    }
    return shown;
}

// Neither time nor add-in is compared, so a repeated identical warning matches the same record
// again.
bool SameWarning(const AddinWarningRecord& record, const DebugWarning& warning)
{
    return record.kind == AddinNoticeKind::Warning && warning.file == kManager && warning.line == record.line &&
           warning.function == record.function && warning.message == record.message;
}

WarningLog::WarningLog(std::function<void(const CapturedWarning&)> onWarning) : m_onWarning(std::move(onWarning))
{
    // The handler captures this object, which must therefore stay in place until the destructor
    // replaces the handler. The previous one is saved, not called.
    m_previous = DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([this](const DebugWarning& warning) {
        // Stored before the callback runs, which gets a reference into the vector; a later warning
        // may invalidate it.
        m_warnings.push_back({warning, std::chrono::steady_clock::now()});
        if (m_onWarning) {
            m_onWarning(m_warnings.back());
        }
    });
}

WarningLog::~WarningLog()
{
    // Logs that overlap must end in reverse order of creation, or a handler of a destroyed log is
    // put back.
    DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler(std::move(m_previous));
}

std::string DescribeWarning(const DebugWarning& warning)
{
    // Escaping keeps a message with a line break on one line: the newline shows as \x0A.
    return warning.file + "(" + std::to_string(warning.line) + ") " + warning.function + ": " +
           EscapedUtf8(warning.message);
}

}  // namespace zant::tool
