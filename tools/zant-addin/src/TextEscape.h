// Texts from descriptors, file names and add-in code made safe to print: no control character
// reaches the terminal, and bytes that are not UTF-8 are shown, not passed on.
#pragma once

#include <string>

namespace zant::tool {

/// `text` as UTF-8 for the text reports. Control characters (U+0000..U+001F, U+007F) and a byte
/// that was not UTF-8 (kept as U+DC80..U+DCFF by the path conversion) become "\xHH"; C1
/// controls, other unpaired surrogates, the line and paragraph separators and the bidirectional
/// controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) become "\uHHHH".
/// Everything else, the backslash included, is unchanged: an id cannot clear the screen, start a
/// line of its own or reorder what follows it on its line.
std::string EscapedUtf8(const std::wstring& text);

/// UTF-8 `text` with each byte that is not part of valid UTF-8 (a file name's byte that is not
/// UTF-8) written as "\xHH": valid UTF-8 whatever the input.
std::string ValidUtf8(const std::string& text);

}  // namespace zant::tool
