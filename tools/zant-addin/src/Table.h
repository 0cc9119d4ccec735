// Text tables for the terminal, with East Asian wide characters counted as two columns.
#pragma once

#include <string>
#include <vector>

namespace zant::tool {

/// The rows (the first is the heading) as aligned columns, two spaces apart.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows);

/// `text` as UTF-8 for the text reports, control characters and bytes that are not UTF-8
/// escaped (EscapedUtf8).
std::string Utf8(const std::wstring& text);

/// The texts joined with `separator`.
std::string Join(const std::vector<std::string>& texts, const std::string& separator);

}  // namespace zant::tool
