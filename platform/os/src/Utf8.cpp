// Conversion between wide text and UTF-8.
#include "zant/os/Utf8.h"

#include <cstdint>

namespace zant::os {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendCodePoint(std::string& out, char32_t c)
{
    if (c >= 0xDC80 && c <= 0xDCFF) {
        out += static_cast<char>(c - 0xDC00);  // an escaped byte from FromUtf8
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        AppendUtf8(out, kReplacement);
    } else {
        AppendUtf8(out, c);
    }
}

void AppendWide(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            out += static_cast<wchar_t>(0xD800 + (v >> 10));
            out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

// Length of the valid UTF-8 sequence at `i` and its code point, or 0 when it is not valid.
std::size_t DecodeAt(const char* s, std::size_t size, std::size_t i, char32_t& c)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length;
    char32_t min;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > size) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// The length of the run of ASCII code units that `text` starts with. Paths are almost always
// ASCII throughout, so the whole text is tested first in one pass without an early exit, which
// the compiler turns into vector instructions; only text that is not all ASCII is then scanned
// unit by unit. A negative unit converts to a large number: not ASCII.
template <class Unit>
std::size_t AsciiPrefix(const Unit* text, std::size_t size)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        bits |= static_cast<std::uint32_t>(text[i]);
    }
    if (bits < 0x80) {
        return size;
    }
    std::size_t i = 0;
    while (i < size && static_cast<std::uint32_t>(text[i]) < 0x80) {
        ++i;
    }
    return i;
}

// Copies ASCII code units from one width to another; the buffers never overlap, which lets the
// compiler copy many units at once.
template <class To, class From>
void CopyAscii(To* __restrict out, const From* __restrict in, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<To>(in[i]);
    }
}

// Copies every byte to a unit of its own and tells whether all of them were ASCII, in one pass
// without an early exit.
bool CopyTestingAscii(wchar_t* __restrict out, const char* __restrict in, std::size_t count)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        bits |= byte;
        out[i] = static_cast<wchar_t>(byte);
    }
    return bits < 0x80;
}

}  // namespace

// Paths and search paths are mostly ASCII, and the loader converts several of them for every
// module: the leading ASCII run is found a block at a time and copied in one pass before the
// general loop.
std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    AssignToUtf8(out, text.data(), text.size());
    return out;
}

void AssignToUtf8(std::string& out, const wchar_t* text, std::size_t size)
{
    const std::size_t ascii = AsciiPrefix(text, size);
    out.clear();
    out.reserve(size);
    out.resize(ascii);
    CopyAscii(&out[0], text, ascii);
    for (std::size_t i = ascii; i < size; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size) {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        AppendCodePoint(out, c);
    }
}

std::wstring FromUtf8(const std::string& text)
{
    return FromUtf8(text.data(), text.size());
}

std::wstring FromUtf8(const char* text, std::size_t size)
{
    // The short texts of a descriptor are converted by the thousand: copied and tested in one
    // pass, and taken as they are when every byte was ASCII.
    std::wstring out;
    AssignFromUtf8(out, text, size);
    return out;
}

void AssignFromUtf8(std::wstring& out, const char* text, std::size_t size)
{
    out.resize(size);
    if (CopyTestingAscii(&out[0], text, size)) {
        return;
    }
    const std::size_t ascii = AsciiPrefix(text, size);
    out.resize(ascii);
    for (std::size_t i = ascii; i < size;) {
        char32_t c = 0;
        const std::size_t length = DecodeAt(text, size, i, c);
        if (length == 0) {
            out += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            AppendWide(out, c);
            i += length;
        }
    }
}

}  // namespace zant::os
