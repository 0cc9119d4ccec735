// The manager's warning table as hosts read it (zant/addin/AddinWarnings.h): a view of the one
// table that the library formats its warnings from, and warnings read back into records.
#include "zant/addin/AddinWarnings.h"

#include "zant/addin/internal/WarningCatalog.h"

#include <utility>

namespace zant {
namespace {

// The rows in the table's order: the index of a row is its enumerator's value.
#define ZANT_WARNING(name, line, function, pattern, explanation) \
    {AddinNoticeKind::Warning, line, "zant::AddinManager::" function, #name, pattern, explanation},
#define ZANT_REFUSAL(name, function, pattern, explanation) \
    {AddinNoticeKind::Refusal, 0, "zant::AddinManager::" function, #name, pattern, explanation},
const AddinWarningInfo kRows[] = {
#include "zant/addin/internal/WarningTable.inc"
};
#undef ZANT_REFUSAL
#undef ZANT_WARNING

const AddinWarningInfo& PublicRow(const warnings::WarningRow& row) noexcept
{
    return kRows[static_cast<std::size_t>(row.warning)];
}

}  // namespace

std::size_t GetAddinWarningCount() noexcept
{
    return sizeof kRows / sizeof kRows[0];
}

const AddinWarningInfo* GetAddinWarning(std::size_t index) noexcept
{
    return index < GetAddinWarningCount() ? &kRows[index] : nullptr;
}

const AddinWarningInfo* FindAddinWarning(int line, const char* function) noexcept
{
    if (function == nullptr) {
        return nullptr;
    }
    try {
        const warnings::WarningRow* row = warnings::FindRow(line, function);
        return row == nullptr ? nullptr : &PublicRow(*row);
    } catch (...) {
        return nullptr;  // no memory for the function's text
    }
}

const AddinWarningInfo* FindAddinWarningByName(const char* name) noexcept
{
    if (name == nullptr) {
        return nullptr;
    }
    const warnings::WarningRow* row = warnings::FindRowByName(name);
    return row == nullptr ? nullptr : &PublicRow(*row);
}

std::vector<std::string> GetAddinWarningSlots(const AddinWarningInfo& row)
{
    return warnings::SlotNames(row.pattern);
}

bool ReadAddinWarning(const DebugWarning& warning, AddinWarningRecord& record)
{
    const auto parsed = warnings::Parse(warning.file, warning.line, warning.function, warning.message);
    if (!parsed) {
        return false;
    }
    AddinWarningRecord read;
    read.kind = AddinNoticeKind::Warning;
    read.line = warning.line;
    read.function = warning.function;
    read.name = parsed->row->name;
    read.explanation = parsed->row->explanation;
    read.message = warning.message;
    for (auto& slot : parsed->slots) {
        if (slot.first == "id") {
            read.hasAddin = true;
            read.addinId = slot.second;
        }
        read.slots.push_back({slot.first, slot.second});
    }
    record = std::move(read);
    return true;
}

}  // namespace zant
