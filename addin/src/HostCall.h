// The guard of the host additions beside the interface (AddinManager's static members).
#pragma once

#include "EntryGuard.h"

namespace zant::detail {

/// Keeps a host addition to the one manager's thread rule, as for the manager's operations:
/// refused (tests false, warning 105) while another thread is inside the manager. When not
/// refused it also holds off the thread's cancellation while the addition runs, since the
/// journal's file calls are not all ready to be unwound.
class HostCall {
public:
    explicit HostCall(const char* operation);
    ~HostCall();

    /// False when the call was refused.
    explicit operator bool() const noexcept { return static_cast<bool>(m_guard); }

    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    EntryGuard m_guard;
    bool m_allowCancellation = false;  // given back on the way out
};

}  // namespace zant::detail
