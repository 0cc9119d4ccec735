// The catalogue of the manager's warnings and refusals: the one table that the library formats its
// messages and its records from, and whose public view (zant/addin/AddinWarnings.h) hosts read.
// Internal: built with the library, never installed.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zant::warnings {

/// Every warning and refusal of the manager, by name.
enum class Warning : int {
#define ZANT_WARNING(name, line, function, pattern, explanation) name,
#define ZANT_REFUSAL(name, function, pattern, explanation) name,
#include "zant/addin/internal/WarningTable.inc"
#undef ZANT_REFUSAL
#undef ZANT_WARNING
};

/// Whether a row is a warning (DebugMessageMgr gets it) or a refusal text (a `reason` gets it).
enum class RowKind : int { Warning = 0, Refusal = 1 };

/// One row of the table.
struct WarningRow {
    Warning warning;
    int line;                 // the number the warning is known by; 0 for a refusal
    const char* function;     // the qualified name of the reporting operation
    const wchar_t* pattern;   // fixed phrases and {slot}s
    const char* explanation;  // what it means, in English
    const char* name;         // the enumerator's name: the row's stable name
    RowKind kind;
};

/// The source unit every warning of the manager reports.
inline constexpr const char kSourceUnit[] = "AddinManager";

/// The row of a warning.
const WarningRow& RowOf(Warning warning) noexcept;

/// The rows of the table, in its order.
struct Rows {
    const WarningRow* first;
    const WarningRow* last;
    const WarningRow* begin() const noexcept { return first; }
    const WarningRow* end() const noexcept { return last; }
    bool empty() const noexcept { return first == last; }
};

/// Every row, in the order of the table.
Rows AllRows() noexcept;

/// The warning row of that line whose function is `function` (a row of "*" takes any operation),
/// or null; never a refusal.
const WarningRow* FindRow(int line, const std::string& function) noexcept;

/// The row of that name, or null.
const WarningRow* FindRowByName(std::string_view name) noexcept;

/// The message of a warning: its pattern with each slot replaced by the next value, in order.
/// Missing values leave their slots empty; extra values are ignored.
std::wstring Format(Warning warning, std::initializer_list<std::wstring_view> values);

/// The slots of a pattern, by name, in the order they stand.
std::vector<std::string> SlotNames(const wchar_t* pattern);

/// A message read back: the row it was formatted from and the value of each slot.
struct ParsedWarning {
    const WarningRow* row = nullptr;
    std::vector<std::pair<std::string, std::wstring>> slots;

    /// The value of the named slot; empty when the row has no such slot.
    std::wstring Slot(std::string_view name) const;
};

/// A message read back as made from `row` (a warning's or a refusal's), or nothing when it does not
/// have the row's form; slots as Parse reads them.
std::optional<ParsedWarning> ParseAs(const WarningRow& row, const std::wstring& message);

/// Which warning row a warning of the manager (source unit, line, qualified function, message) was made
/// from, with its slot values; nothing when no row has that line and function or the message
/// does not have the row's form. Where a slot's text holds the phrase after it, the first
/// occurrence of the phrase ends the slot (the last slot takes what is left).
std::optional<ParsedWarning> Parse(const std::string& file, int line, const std::string& function,
                                   const std::wstring& message);

}  // namespace zant::warnings
