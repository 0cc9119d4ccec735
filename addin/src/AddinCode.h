// Running add-in code (entry points, event handlers) with what it throws kept inside the manager,
// and the unwinding that ends its thread let through.
#pragma once

#include "EntryPoint.h"
#include "zant/common/ForeignException.h"
#include "zant/os/OsLayer.h"

#include <string>

namespace zant::detail {

/// The text a warning gives for what add-in code threw: the what() of a std::exception, read as
/// UTF-8, or a fixed text when `what` is null (an exception of another type).
std::wstring ThrownText(const char* what);

/// Calls the entry point, with the caller's cancellation allowed while it runs when `cancellable`
/// (CancellationHold::Allowed). True when it returned; false when it threw, and then `thrown`
/// receives ThrownText of the exception. No C++ exception leaves this call; what is no C++
/// exception, the unwinding that ends the thread (pthread_exit, or a cancellation acted on),
/// passes on to the caller's scopes.
bool CallEntryPoint(EntryPoint entry, bool cancellable, std::wstring& thrown);

/// Holds off the calling thread's cancellation while the manager's own code of one operation runs:
/// the manager's steps, the platform's and the warning handler's calls are not all ready to be
/// unwound at any cancellation point (some may not throw), so a cancel requested meanwhile waits
/// for add-in code or for the caller's next cancellation point after the operation. `allowed`,
/// the manager's note of whether add-in code may be cancelled, holds the caller's state for the
/// life of the scope and its earlier value again afterwards (operations nest through add-in code).
class CancellationHold {
public:
    explicit CancellationHold(bool& allowed) noexcept
        : m_allowed(allowed), m_outer(allowed), m_callerAllowed(os::HoldCancellation())
    {
        m_allowed = m_callerAllowed;
    }
    ~CancellationHold()
    {
        m_allowed = m_outer;
        if (m_callerAllowed) {
            os::AllowCancellation();
        }
    }
    CancellationHold(const CancellationHold&) = delete;
    CancellationHold& operator=(const CancellationHold&) = delete;

private:
    bool& m_allowed;
    bool m_outer;
    bool m_callerAllowed;
};

/// Add-in code run from inside a CancellationHold: with cancellation allowed, as its caller had
/// it, when `allowed`; held off again on every way out, the thread's own unwinding included.
class CallerCancellation {
public:
    explicit CallerCancellation(bool allowed) noexcept : m_allowed(allowed)
    {
        if (m_allowed) {
            os::AllowCancellation();
        }
    }
    ~CallerCancellation()
    {
        if (m_allowed) {
            os::HoldCancellation();
        }
    }
    CallerCancellation(const CallerCancellation&) = delete;
    CallerCancellation& operator=(const CallerCancellation&) = delete;

private:
    bool m_allowed;
};

}  // namespace zant::detail
