// The shared record of what test add-ins did, read by the tests.
#pragma once

#include "zant/common/Export.h"

#include <string>
#include <vector>

#if defined(ZANT_TEST_RECORDER_BUILD)
#define ZANT_TEST_RECORDER_API ZANT_EXPORT
#else
#define ZANT_TEST_RECORDER_API ZANT_IMPORT
#endif

namespace zant::test {

/// Appends one line to the process's record.
ZANT_TEST_RECORDER_API void Record(const std::wstring& line);

/// Every line recorded since the last ClearRecords, in order.
ZANT_TEST_RECORDER_API std::vector<std::wstring> Records();

ZANT_TEST_RECORDER_API void ClearRecords();

/// How test add-in code is to end its thread when it next asks (EndThreadIfAsked).
enum class ThreadEnd {
    None,
    Exit,         // pthread_exit
    Cancel,       // pthread_cancel of itself, then a cancellation point at once
    CancelLater,  // pthread_cancel of itself only: acted on at the thread's next cancellation point
};

/// Asks the next EndThreadIfAsked, on whichever thread, to end its thread that way.
ZANT_TEST_RECORDER_API void RequestThreadEnd(ThreadEnd how);

/// Takes the request (none from then on) and ends the calling thread as it says; returns only
/// for None and CancelLater. POSIX threads only: on Windows it takes the request and returns.
ZANT_TEST_RECORDER_API void EndThreadIfAsked();

/// The current value of the module search-path variable, read through the system (on Windows
/// the C run time's copy of the environment does not follow SetEnvironmentVariableW).
ZANT_TEST_RECORDER_API std::wstring CurrentSearchPath();

}  // namespace zant::test
