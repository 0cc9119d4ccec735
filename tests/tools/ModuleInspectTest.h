// What the module inspector's tests share: the libraries the build puts beside the test add-ins.
#pragma once

#include "zant/test/Files.h"

#include <filesystem>
#include <string>

namespace zant::test {

/// File names of the project's test libraries, as modules record them.
inline const std::string kRecorderLibrary = ZANT_TEST_RECORDER_FILE;
inline const std::string kAbsentLibrary = ZANT_TEST_ABSENT_FILE;
inline const std::string kNeedsAbsentLibrary = ZANT_TEST_NEEDS_ABSENT_FILE;

/// The directory the build keeps the absent library in, away from every search (the build gives
/// it relative to the executable's directory, which a multi-configuration build nests deeper).
inline std::filesystem::path AbsentDirectory()
{
    return (Native(ExecutableDirectory()) / ZANT_TEST_ABSENT_DIRECTORY).lexically_normal();
}

/// Whether two paths name the same existing file (build directories may be reached through links).
inline bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

}  // namespace zant::test
