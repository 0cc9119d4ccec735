// Warnings as the tool keeps them: the manager's records (what each concerns and means, from the
// library itself) and warnings from elsewhere captured through the debug message service.
#pragma once

#include "zant/addin/AddinWarnings.h"
#include "zant/platform/DebugMessageMgr.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zant::tool {

/// One warning as the tool shows it.
struct ToolWarning {
    DebugWarning warning;   // file, line, function and message, as DebugMessageMgr got them
    std::wstring concerns;  // the add-in, descriptor or path it is about, or empty
    std::string why;        // what it means (its row's explanation), or empty
};

/// A record of the manager as the tool shows it: about the add-in it names, else the descriptor
/// being read, else the path or directory it names.
ToolWarning FromRecord(const AddinWarningRecord& record);

/// A warning that came as no record: from elsewhere (the platform's module loader), or of the
/// manager where it makes none (a call refused on another thread, a journal read outside every
/// call), explained by its row, found by its line and function.
ToolWarning FromDebugWarning(const DebugWarning& warning, const std::wstring& concerns);

/// Whether a record and a warning are the same warning: the record is made just before
/// DebugMessageMgr gets it.
bool SameWarning(const AddinWarningRecord& record, const DebugWarning& warning);

struct CapturedWarning {
    DebugWarning warning;
    std::chrono::steady_clock::time_point when;
};

/// Takes every warning issued while it lives (also those of add-in code), and puts the previous
/// handler back at the end. `onWarning`, when set, sees each one as it is issued.
class WarningLog {
public:
    explicit WarningLog(std::function<void(const CapturedWarning&)> onWarning = nullptr);
    ~WarningLog();
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

    const std::vector<CapturedWarning>& All() const { return m_warnings; }

private:
    std::vector<CapturedWarning> m_warnings;
    std::function<void(const CapturedWarning&)> m_onWarning;
    DebugMessageMgr::WarnHandler m_previous;
};

/// "AddinManager(390) zant::AddinManager::ReadAddins: <message>".
std::string DescribeWarning(const DebugWarning& warning);

}  // namespace zant::tool
