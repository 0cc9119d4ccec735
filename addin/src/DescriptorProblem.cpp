// Why a descriptor's bytes do not parse: the parser's reason, with its line and column in characters.
#include "zant/addin/internal/DescriptorWalk.h"

#include "zant/platform/StringUtil.h"

#include <pugixml.hpp>

#include <algorithm>

namespace zant::detail {
namespace {

// 1-based line and column (in characters) of a byte offset into UTF-8 text.
void LineAndColumn(const std::string& text, std::ptrdiff_t offset, int& line, int& column)
{
    line = 1;
    column = 1;
    const auto end = std::min<std::size_t>(offset < 0 ? 0 : static_cast<std::size_t>(offset), text.size());
    // A byte-order mark is no column of the first line.
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (std::size_t i = start; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

}  // namespace

std::string DescriptorTextAsUtf8(const std::string& bytes)
{
    const bool little = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    const bool big = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
    if (!little && !big) {
        return bytes;
    }
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
        const auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(low | (high << 8)));
    }
    std::wstring text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t c = units[i];
        const char32_t next = i + 1 < units.size() ? units[i + 1] : 0;
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            const char32_t joined = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            if constexpr (sizeof(wchar_t) == 2) {
                text.push_back(static_cast<wchar_t>(c));
                text.push_back(static_cast<wchar_t>(next));
            } else {
                text.push_back(static_cast<wchar_t>(joined));
            }
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Alone, a surrogate is no character; U+DC80..U+DCFF would even turn into a raw byte.
            text.push_back(static_cast<wchar_t>(0xFFFD));
        } else {
            text.push_back(static_cast<wchar_t>(c));
        }
    }
    return StringUtil::ToString(text);
}

bool ExplainUnparsed(const std::string& bytes, ReadFailure& failure)
{
    // Parsed again as UTF-8 text, whose byte offsets are counted in characters.
    const std::string text = DescriptorTextAsUtf8(bytes);
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (parsed.status == pugi::status_ok) {
        failure.reason = "the manager's XML parser could not read it (encoding detected from its first bytes)";
        failure.line = 0;
        failure.column = 0;
        return false;
    }
    LineAndColumn(text, parsed.offset, failure.line, failure.column);
    failure.reason = parsed.description();
    return true;
}

}  // namespace zant::detail
