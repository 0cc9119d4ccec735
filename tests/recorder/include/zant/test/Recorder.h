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

/// The current value of the module search-path variable, read through the system (on Windows
/// the C run time's copy of the environment does not follow SetEnvironmentVariableW).
ZANT_TEST_RECORDER_API std::wstring CurrentSearchPath();

}  // namespace zant::test
