// The warning table as rows, and messages formatted from and parsed back into them.
#include "zant/addin/internal/WarningCatalog.h"

#include <cstring>

namespace zant::warnings {
namespace {

// Expands the warning table into a constant array and looks rows up by enumerator, by name, or by
// line and function. Patterns are cut into phrases and slots on each call, and both directions
// work from those pieces: formatting fills the slots in order, while parsing walks the message
// along the phrases and takes what lies between as slot values. Parsing first narrows the rows by
// source unit, line and function, then lets the message's form decide. The only shared state is
// the constant array, so no call depends on an earlier one.
#define ZANT_WARNING(name, line, function, pattern, explanation) \
    {Warning::name, line, "zant::AddinManager::" function, pattern, explanation, #name, RowKind::Warning},
#define ZANT_REFUSAL(name, function, pattern, explanation) \
    {Warning::name, 0, "zant::AddinManager::" function, pattern, explanation, #name, RowKind::Refusal},
// Rows must stand in the enumerators' order, because RowOf uses the enumerator as an index;
// including the same table as the enum keeps the two aligned.
const WarningRow kRows[] = {
#include "zant/addin/internal/WarningTable.inc"
};
#undef ZANT_REFUSAL
#undef ZANT_WARNING

// One piece of a pattern: a fixed phrase, or a slot with its name.
struct Piece {
    bool slot;
    // A view into the pattern, which must outlive the piece.
    std::wstring_view text;  // the phrase, or the slot's name
};

std::vector<Piece> Pieces(std::wstring_view pattern)
{
    std::vector<Piece> pieces;
    while (!pattern.empty()) {
        const std::size_t open = pattern.find(L'{');
        const std::size_t close = open == std::wstring_view::npos ? open : pattern.find(L'}', open);
        // One test covers both a missing opening brace and an unclosed one: the rest of the
        // pattern is then a plain phrase.
        if (close == std::wstring_view::npos) {
            pieces.push_back({false, pattern});
            break;
        }
        if (open > 0) {
            pieces.push_back({false, pattern.substr(0, open)});
        }
        // For "Load {m}." open is 5 and close is 7, so the slot is "m" and "." remains for the
        // next round.
        pieces.push_back({true, pattern.substr(open + 1, close - open - 1)});
        pattern.remove_prefix(close + 1);
    }
    return pieces;
}

std::string Narrow(std::wstring_view name)
{
    return std::string(name.begin(), name.end());  // slot names are ASCII
}

// Matches `message` against the pieces; the slot values on success.
std::optional<std::vector<std::pair<std::string, std::wstring>>> Match(const std::vector<Piece>& pieces,
                                                                       std::wstring_view message)
{
    std::vector<std::pair<std::string, std::wstring>> slots;
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (!piece.slot) {
            // A message too short for the phrase compares unequal, so `at` never passes the
            // message's end.
            if (message.compare(at, piece.text.size(), piece.text) != 0) {
                return std::nullopt;
            }
            at += piece.text.size();
            continue;
        }
        std::size_t end = message.size();
        if (i + 1 < pieces.size()) {
            const std::wstring_view next = pieces[i + 1].text;
            // The phrase that closes the message is matched at its end; any other at its first place.
            const bool closing = i + 2 == pieces.size();
            // Matching the last phrase at the end keeps a slot whole when its value contains that
            // phrase: "Load a.dll." against "Load {m}." has size 11 and gives end 10, hence
            // "a.dll" and not "a".
            if (closing) {
                // The size test keeps the closing phrase from overlapping text already matched,
                // and the subtraction from wrapping.
                if (message.size() < at + next.size() ||
                    message.compare(message.size() - next.size(), next.size(), next) != 0) {
                    return std::nullopt;
                }
                end = message.size() - next.size();
            } else {
                // With "{a} in {b}", the message "x in y in z" gives "x" and "y in z".
                end = message.find(next, at);
                if (end == std::wstring_view::npos) {
                    return std::nullopt;
                }
            }
        }
        slots.emplace_back(Narrow(piece.text), std::wstring(message.substr(at, end - at)));
        at = end;
    }
    // Rejects text left over after a pattern without slots, which has otherwise matched only as a
    // prefix.
    if (at != message.size()) {
        return std::nullopt;
    }
    return slots;
}

// A row's function, or any operation of the manager for a row whose function is "*".
bool SameFunction(const char* rowFunction, const std::string& function)
{
    const std::size_t length = std::strlen(rowFunction);
    if (length > 0 && rowFunction[length - 1] == '*') {
        // The prefix before the star must match and at least one character must follow it, so the
        // bare prefix is no operation.
        return function.compare(0, length - 1, rowFunction, length - 1) == 0 && function.size() > length - 1;
    }
    return function == rowFunction;
}

}  // namespace

const WarningRow& RowOf(Warning warning) noexcept
{
    return kRows[static_cast<int>(warning)];
}

Rows AllRows() noexcept
{
    return Rows{std::begin(kRows), std::end(kRows)};
}

const WarningRow* FindRow(int line, const std::string& function) noexcept
{
    for (const WarningRow& row : kRows) {
        if (row.kind == RowKind::Warning && row.line == line && SameFunction(row.function, function)) {
            return &row;
        }
    }
    return nullptr;
}

const WarningRow* FindRowByName(std::string_view name) noexcept
{
    for (const WarningRow& row : kRows) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

std::wstring Format(Warning warning, std::initializer_list<std::wstring_view> values)
{
    std::wstring message;
    const std::wstring_view* value = values.begin();
    for (const Piece& piece : Pieces(RowOf(warning).pattern)) {
        if (!piece.slot) {
            message += piece.text;
        } else if (value != values.end()) {
            // Values go in verbatim: braces inside one are not read as slots, since only the
            // pattern was cut.
            message += *value++;
        }
    }
    return message;
}

std::vector<std::string> SlotNames(const wchar_t* pattern)
{
    std::vector<std::string> names;
    for (const Piece& piece : Pieces(pattern)) {
        if (piece.slot) {
            names.push_back(Narrow(piece.text));
        }
    }
    return names;
}

std::wstring ParsedWarning::Slot(std::string_view name) const
{
    for (const auto& slot : slots) {
        if (slot.first == name) {
            return slot.second;
        }
    }
    return std::wstring();
}

std::optional<ParsedWarning> ParseAs(const WarningRow& row, const std::wstring& message)
{
    if (auto slots = Match(Pieces(row.pattern), message)) {
        // The result keeps the row's address, so `row` must outlive it, as the rows of the table
        // do.
        return ParsedWarning{&row, std::move(*slots)};
    }
    return std::nullopt;
}

std::optional<ParsedWarning> Parse(const std::string& file, int line, const std::string& function,
                                   const std::wstring& message)
{
    if (file != kSourceUnit) {
        return std::nullopt;
    }
    for (const WarningRow& row : kRows) {
        if (row.kind != RowKind::Warning || row.line != line || !SameFunction(row.function, function)) {
            continue;
        }
        // A row whose form does not fit is passed over, so rows sharing a line and function are
        // told apart by their patterns.
        if (auto slots = Match(Pieces(row.pattern), message)) {
            return ParsedWarning{&row, std::move(*slots)};
        }
    }
    return std::nullopt;
}

}  // namespace zant::warnings
