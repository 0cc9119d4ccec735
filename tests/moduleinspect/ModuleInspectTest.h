// What the module inspector's tests share: the libraries the build puts beside the test add-ins.
#pragma once

#include "zant/test/Files.h"

#include <cstdint>
#include <cstring>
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

/// A module's bytes cut so that the loader cannot use them: inside its last loadable segment
/// (ELF: the loader reads only the segments, so a file that loses only what follows them, its
/// section headers and debug information, still loads) or in the middle (PE: every section with
/// file bytes is mapped from the file).
inline std::string CutInsideSegments(const std::string& bytes)
{
    if (bytes.compare(0, 4, "\x7f" "ELF") != 0 || bytes.size() < 64 || bytes[4] != 2) {
        return bytes.substr(0, bytes.size() / 2);
    }
    // A 64-bit little-endian ELF file, as every module of the Linux build is.
    const auto field = [&](std::size_t offset, std::size_t size) {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes.data() + offset, size);
        return value;
    };
    const std::uint64_t programs = field(0x20, 8);
    const std::uint64_t count = field(0x38, 2);
    std::uint64_t end = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t header = static_cast<std::size_t>(programs + i * 56);
        if (field(header, 4) == 1) {  // PT_LOAD: p_offset at 8, p_filesz at 32
            const std::uint64_t last = field(header + 8, 8) + field(header + 32, 8);
            end = last > end ? last : end;
        }
    }
    return bytes.substr(0, static_cast<std::size_t>(end - 1));
}

}  // namespace zant::test
