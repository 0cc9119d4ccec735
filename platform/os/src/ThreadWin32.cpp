// Win32 backend of the OS layer: threads have no deferred cancellation to hold off.
#include "zant/os/OsLayer.h"

namespace zant::os {

// A Windows thread ends only by its own call or by TerminateThread, neither of which waits for a
// cancellation point, so there is nothing to hold off.
bool HoldCancellation() noexcept
{
    return false;
}

void AllowCancellation() noexcept {}

}  // namespace zant::os
