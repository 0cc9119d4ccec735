// POSIX backend of the OS layer: holding off the calling thread's cancellation.
#include "zant/os/OsLayer.h"

#include <pthread.h>

namespace zant::os {

bool HoldCancellation() noexcept
{
    int previous = PTHREAD_CANCEL_DISABLE;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    return previous == PTHREAD_CANCEL_ENABLE;
}

void AllowCancellation() noexcept
{
    // Not a cancellation point itself: a cancel already requested waits for the next one.
    int previous = PTHREAD_CANCEL_ENABLE;
    ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
}

}  // namespace zant::os
