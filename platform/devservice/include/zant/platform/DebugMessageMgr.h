// The platform's debug message service, through which every warning goes.
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <functional>
#include <string>

namespace zant {

/// One warning as it was issued.
struct DebugWarning {
    std::string file;       // the source unit that warns
    int line = 0;           // the line number the warning carries
    std::string function;   // the qualified name of the warning operation
    std::wstring message;
    std::wstring author;    // the developer responsible for the check
    std::wstring date;
};

class ZANT_DEVSERVICE_API DebugMessageMgr {
public:
    using WarnHandler = std::function<void(const DebugWarning&)>;

    /// The process's one service; never null.
    static DebugMessageMgr* GetDebugMessageMgr();

    /// Hands the warning to the installed handler (by default: one UTF-8 line on standard error
    /// with file, line, function and message). Never throws a C++ exception; the unwinding of
    /// a handler that ends its thread (pthread_exit, or a cancellation acted on) passes through.
    void ShowDebugWarn(const std::string& file, int line, const std::string& function,
                       const std::wstring& message, const std::wstring& author, const std::wstring& date);

    /// Installs `handler` and returns the previous one; an empty handler restores the default.
    WarnHandler SetWarnHandler(WarnHandler handler);

private:
    DebugMessageMgr() = default;
    WarnHandler m_handler;
};

}  // namespace zant
