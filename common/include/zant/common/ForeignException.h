// Telling, inside a catch of everything, the unwinding that must pass (a thread's end) from a C++ exception.
#pragma once

#include <exception>

namespace zant {

/// Called inside a `catch (...)`: true when what was caught is no C++ exception. With glibc that
/// is the unwinding with which a thread ends (pthread_exit, or a cancellation acted on); it may
/// also be another language's. Such a catch must rethrow it (`throw;`): kept, the run time ends
/// the process. Asked this way rather than with a catch of abi::__forced_unwind, which has no
/// object to bind a reference to.
inline bool IsForeignException() noexcept
{
    return !std::current_exception();
}

}  // namespace zant
