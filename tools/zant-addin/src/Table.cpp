// Text tables for the terminal, with East Asian wide characters counted as two columns.
#include "Table.h"

#include "TextEscape.h"

#include "zant/platform/StringUtil.h"

#include <algorithm>

namespace zant::tool {
namespace {

// Lays out rows of UTF-8 text in columns measured by terminal width rather than bytes. FormatTable
// goes over the rows twice, first for the widest cell of each column, then to pad, and uses Width
// both times so the two agree.
std::size_t Width(const std::string& utf8)
{
    std::size_t width = 0;
    for (const wchar_t c : StringUtil::ToWString(utf8)) {
        const auto u = static_cast<unsigned long>(c);
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                          (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        // A UTF-16 low surrogate is the second half of a character already counted.
        if (!(u >= 0xDC00 && u <= 0xDFFF)) {
            width += wide ? 2 : 1;
        }
    }
    return width;
}

}  // namespace

std::string Utf8(const std::wstring& text)
{
    return EscapedUtf8(text);
}

std::string Join(const std::vector<std::string>& texts, const std::string& separator)
{
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        joined += (i == 0 ? "" : separator) + texts[i];
    }
    return joined;
}

std::string FormatTable(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the list grows to the longest and never shrinks.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], Width(row[column]));
        }
    }
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size()) {
                // The last cell gets no padding, so lines have no trailing blanks. The subtraction
                // cannot wrap, as the column is at least as wide as its cell: width 5 and "ab"
                // give 5 - 2 + 2 = 5 spaces.
                line += std::string(widths[column] - Width(row[column]) + 2, ' ');
            }
        }
        table += line + "\n";
    }
    return table;
}

}  // namespace zant::tool
