// The table of registered add-ins that zantaddin prints at the end.
#include "Report.h"

#include "zant/platform/StringUtil.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zantaddin {
namespace {

// Builds the table of registered add-ins in two passes. RegistryTable first collects every cell as
// UTF-8 from the manager, then measures the widest cell of each column and pads the others to it.
// Widths are counted in terminal columns rather than bytes, because names with multibyte or wide
// characters would otherwise push the later columns out of line.
std::string Utf8(const std::wstring& text)
{
    return zant::StringUtil::ToString(text);
}

// Terminal columns: East Asian wide characters (Chinese names, say) take two.
std::size_t Width(const std::string& utf8)
{
    std::size_t width = 0;
    // Decoded again because bytes say nothing about columns: U+4E2D has three bytes in UTF-8, lies
    // in the range 0x2E80 to 0xA4CF, and counts two.
    for (const wchar_t c : zant::StringUtil::ToWString(utf8)) {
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

std::string Pad(const std::string& text, std::size_t width)
{
    // Both sizes are unsigned, so without the comparison a text wider than the column would wrap
    // to a huge count of spaces.
    return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

}  // namespace

std::string RegistryTable(const zant::IAddinManager& manager)
{
    const std::vector<std::wstring> ids = manager.GetAllAddinIds();
    if (ids.empty()) {
        return "no add-in is registered\n";
    }
    // The headings are an ordinary first row, so they count towards the widths and also fix the
    // number of columns.
    std::vector<std::vector<std::string>> rows{{"id", "state", "kind", "name", "module"}};
    for (const std::wstring& id : ids) {
        // Fresh strings for each id, so that a call which leaves its argument untouched gives an
        // empty cell and not the previous add-in's text.
        std::wstring name;
        std::wstring module;
        manager.GetAddinName(id, name);
        manager.GetAddinRelativeModulePath(id, module);
        // The intrinsic test comes first, so an add-in with both flags is shown as intrinsic.
        const std::string kind = manager.IsIntrinsicAddin(id)      ? "intrinsic"
                                 : manager.IsLoadAtStartUpAddin(id) ? "start-up"
                                                                    : "on demand";
        rows.push_back({Utf8(id), manager.IsAddinLoaded(id) ? "loaded" : "not loaded", kind, Utf8(name), Utf8(module)});
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], Width(row[column]));
        }
    }
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            // The two extra columns are the gap: a state column with "not loaded" in it is 10 wide
            // and padded to 12. The last cell stays unpadded, which avoids trailing spaces.
            line += column + 1 == row.size() ? row[column] : Pad(row[column], widths[column] + 2);
        }
        table += line + "\n";
    }
    return table;
}

}  // namespace zantaddin
