// The guard of the host additions beside the interface (AddinManager's static members).
#pragma once

#include "EntryGuard.h"

namespace zant::detail {

/// Keeps a host addition to the one manager's thread rule, as for the manager's operations:
/// refused (tests false, warning 105) while another thread is inside the manager.
class HostCall {
public:
    explicit HostCall(const char* operation);

    /// False when the call was refused.
    explicit operator bool() const noexcept { return static_cast<bool>(m_guard); }

    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    EntryGuard m_guard;
};

}  // namespace zant::detail
