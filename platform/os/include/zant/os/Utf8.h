// Conversion between wide text and UTF-8, whatever the width of wchar_t.
#pragma once

#include <string>

namespace zant::os {

/// Wide text (UTF-16 or UTF-32, as wide as wchar_t) as UTF-8. Code points U+DC80..U+DCFF that
/// stand alone are written back as the single bytes 0x80..0xFF they stand for (see FromUtf8);
/// other unpaired surrogates become U+FFFD. Never throws except on allocation failure.
std::string ToUtf8(const std::wstring& text);
/// The same conversion of `size` units at `text` into `out`, whose storage is reused when the
/// text fits it.
void AssignToUtf8(std::string& out, const wchar_t* text, std::size_t size);

/// UTF-8 as wide text. A byte that does not start a valid sequence becomes the lone code point
/// U+DC00 + byte, so that any byte string survives the round trip through ToUtf8.
std::wstring FromUtf8(const std::string& text);

/// The same for `size` bytes at `text`, which need not end with a zero.
std::wstring FromUtf8(const char* text, std::size_t size);
/// The same conversion into `out`, whose storage is reused when the text fits it.
void AssignFromUtf8(std::wstring& out, const char* text, std::size_t size);

}  // namespace zant::os
