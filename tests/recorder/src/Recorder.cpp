// The shared record of what test add-ins did.
#include "zant/test/Recorder.h"

#include "zant/platform/internal/Environment.h"

#include <atomic>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace zant::test {
namespace {

std::vector<std::wstring>& Lines()
{
    // Built on the first call, so a line recorded during another module's static initialisation
    // still finds a constructed vector.
    static std::vector<std::wstring> lines;
    return lines;
}

std::atomic<ThreadEnd> g_threadEnd{ThreadEnd::None};

}  // namespace

void RequestThreadEnd(ThreadEnd how)
{
    g_threadEnd.store(how);
}

void EndThreadIfAsked()
{
    // Reading and resetting in one atomic step lets one request end at most one thread, even when
    // several ask at once.
    const ThreadEnd how = g_threadEnd.exchange(ThreadEnd::None);
#if !defined(_WIN32)
    switch (how) {
    case ThreadEnd::None: break;
    // No break is needed, since pthread_exit does not return.
    case ThreadEnd::Exit: ::pthread_exit(nullptr);
    case ThreadEnd::Cancel:
        ::pthread_cancel(::pthread_self());
        ::pthread_testcancel();
        break;
    case ThreadEnd::CancelLater: ::pthread_cancel(::pthread_self()); break;
    }
#else
    static_cast<void>(how);  // winpthreads ends a thread without unwinding its C++ frames
#endif
}

void Record(const std::wstring& line)
{
    Lines().push_back(line);
}

std::vector<std::wstring> Records()
{
    // The caller gets a copy, which a later Record or ClearRecords leaves unchanged.
    return Lines();
}

void ClearRecords()
{
    Lines().clear();
}

std::wstring CurrentSearchPath()
{
    return os::ReadEnvironmentVariable(os::PathVariableName());
}

}  // namespace zant::test
