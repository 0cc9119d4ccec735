// GUID text conversion.
#include "zant/platform/GuidUtils.h"

#include <cstdio>

namespace zant {
namespace {

// The value of each ASCII hexadecimal digit, -1 for every other ASCII character: one look-up
// per digit instead of three range tests.
struct HexDigits {
    signed char value[128];
    constexpr HexDigits() : value()
    {
        for (int c = 0; c < 128; ++c) {
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                       : -1);
        }
    }
};
constexpr HexDigits kHexDigits;

int HexValue(wchar_t c)
{
    const auto unit = static_cast<std::uint32_t>(c);
    return unit < 128 ? kHexDigits.value[unit] : -1;
}

}  // namespace

Guid GuidUtils::FromString(const std::wstring& text)
{
    // The digits are read where they lie, braces or not: no copy of the text.
    const wchar_t* body = text.data();
    std::size_t size = text.size();
    if (size == 38 && text.front() == L'{' && text.back() == L'}') {
        ++body;
        size = 36;
    }
    if (size != 36 || body[8] != L'-' || body[13] != L'-' || body[18] != L'-' || body[23] != L'-') {
        return Guid();
    }
    unsigned char bytes[16];
    std::size_t position = 0;
    for (unsigned char& byte : bytes) {
        // Only the four hyphens checked above are skipped: a hyphen anywhere else is no digit,
        // and skipping it would run the reading past the end of the text.
        if (position == 8 || position == 13 || position == 18 || position == 23) {
            ++position;
        }
        const int high = HexValue(body[position]);
        const int low = HexValue(body[position + 1]);
        if (high < 0 || low < 0) {
            return Guid();
        }
        byte = static_cast<unsigned char>(high * 16 + low);
        position += 2;
    }
    Guid guid;
    guid.Data1 = (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
                 (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        guid.Data4[i] = bytes[8 + i];
    }
    return guid;
}

std::wstring GuidUtils::ToString(const Guid& guid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return std::wstring(text, text + 38);
}

}  // namespace zant
