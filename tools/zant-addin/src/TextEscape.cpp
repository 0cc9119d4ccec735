// Texts from descriptors, file names and add-in code made safe to print.
#include "TextEscape.h"

#include "zant/platform/StringUtil.h"

#include <cstdio>

namespace zant::tool {
namespace {

std::wstring Hex(const char* format, unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

bool IsHighSurrogate(unsigned long c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(unsigned long c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The Unicode bidirectional controls: embeddings, overrides and isolates, and the marks. A
// terminal that honours them lets an id reorder the rest of its line ("Trojan Source").
bool IsBidiControl(unsigned long c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t Utf8Sequence(const std::string& text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    unsigned long c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string EscapedUtf8(const std::wstring& text)
{
    std::wstring shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned long>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            shown += Hex("\\x%02X", c);
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            shown += Hex("\\x%02X", c - 0xDC00);
        } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(static_cast<unsigned long>(text[i + 1]))) {
            shown += text[i];
            shown += text[++i];  // a pair of UTF-16: one character
        } else if ((c >= 0x80 && c <= 0x9F) || IsHighSurrogate(c) || IsLowSurrogate(c) || c == 0x2028 || c == 0x2029 ||
                   IsBidiControl(c)) {
            shown += Hex("\\u%04X", c);
        } else {
            shown += text[i];
        }
    }
    return StringUtil::ToString(shown);
}

std::string ValidUtf8(const std::string& text)
{
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8Sequence(text, i);
        if (length == 0) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
            valid += escape;
            ++i;
        } else {
            valid.append(text, i, length);
            i += length;
        }
    }
    return valid;
}

}  // namespace zant::tool
