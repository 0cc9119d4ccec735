// Running zant-addin's commands in the test's own process, and reading their JSON back.
#pragma once

#include <string>
#include <vector>

namespace zant::test {

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

/// The tool with these arguments (without the program name), on this process's manager.
ToolResult RunZantAddin(const std::vector<std::string>& arguments);

/// Whether `text` is exactly one JSON value (with surrounding white space), by the grammar.
bool IsJson(const std::string& text);

/// Whether `text` is valid UTF-8 throughout.
bool IsUtf8(const std::string& text);

/// The lines of `text` that start with `prefix`, without it.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& prefix);

/// A wide path as the UTF-8 argument the tool takes.
std::string Argument(const std::wstring& path);

/// A wide text (a path) as it stands inside a JSON string: backslashes and quotes escaped.
std::string InJson(const std::wstring& text);

/// Waits (a minute at most) for the marker file a hanging test add-in writes, and gives the id of
/// the process it holds; 0 when none came.
unsigned long WaitForMarker(const std::wstring& marker);

}  // namespace zant::test

/// Whether `haystack` holds `needle`, showing both when not.
#define EXPECT_CONTAINS(haystack, needle) EXPECT_PRED_FORMAT2(::testing::IsSubstring, needle, haystack)
