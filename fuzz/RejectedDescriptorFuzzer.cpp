// libFuzzer target of the descriptor reader's explanation of a descriptor that does not parse: any
// bytes give a reason, and for a parse error a line and column that lie inside the text.
#include "zant/addin/internal/DescriptorWalk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "RejectedDescriptorFuzzer: %s\n", what);
    std::abort();
}

// Whether `text` is well-formed UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        unsigned long c = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The characters of the 1-based line `line` of UTF-8 text (a byte-order mark is none of them).
std::size_t CharactersOfLine(const std::string& text, int line)
{
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (int i = 1; i < line; ++i) {
        at = text.find('\n', at) + 1;
    }
    std::size_t characters = 0;
    for (; at < text.size() && text[at] != '\n'; ++at) {
        characters += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    zant::detail::ReadFailure failure;
    const bool unparsed = zant::detail::ExplainUnparsed(bytes, failure);

    if (failure.reason.empty()) {
        Fail("bytes explained without a reason");
    }
    const std::string text = zant::detail::DescriptorTextAsUtf8(bytes);
    if (unparsed) {
        // The parser stopped inside the text: on one of its lines, and on that line no further
        // right than just past its last character.
        const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        if (failure.line < 1 || failure.line > lines || failure.column < 1 ||
            static_cast<std::size_t>(failure.column) > CharactersOfLine(text, failure.line) + 1) {
            Fail("the parse error lies outside the text");
        }
    } else if (failure.line != 0 || failure.column != 0) {
        Fail("bytes that parse have a parse position");
    }
    // UTF-16 (with its byte-order mark) becomes well-formed UTF-8 whatever its surrogates.
    const bool utf16 = bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0);
    if (utf16 && !IsUtf8(text)) {
        Fail("UTF-16 text converted to ill-formed UTF-8");
    }
    return 0;
}
