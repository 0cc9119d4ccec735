// Warnings captured through the debug message service, and what each one concerns.
#pragma once

#include "zant/addin/internal/WarningCatalog.h"
#include "zant/platform/DebugMessageMgr.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zant::tool {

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

/// Whether the warning is that warning of the manager's table (its line and function).
bool IsManagerWarning(const DebugWarning& warning, warnings::Warning which);

/// "AddinManager(390) zant::AddinManager::ReadAddins: <message>".
std::string DescribeWarning(const DebugWarning& warning);

/// The text between `prefix` and `suffix` in `message`, or empty when it does not have that form.
std::wstring Between(const std::wstring& message, const std::wstring& prefix, const std::wstring& suffix);

/// The add-in id a manager warning names (cycle, missing dependency, duplicate id, re-entry,
/// unload warnings), or empty.
std::wstring WarningAddinId(const DebugWarning& warning);

/// The module or descriptor path a warning names (module missing, load failed, add-in failed,
/// descriptor unreadable), or empty.
std::wstring WarningPath(const DebugWarning& warning);

/// The system loader's reason in the platform's "cannot load module" warning, or empty.
std::wstring LoaderReason(const DebugWarning& warning);

}  // namespace zant::tool
