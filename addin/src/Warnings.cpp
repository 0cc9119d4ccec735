// The manager's warnings through the platform's debug message service, and to the warning sink.
#include "Warnings.h"

#include "zant/platform/DebugMessageMgr.h"

#include <atomic>
#include <string>

namespace zant::detail {
namespace {

// Turns a warning of the table into a notice for the installed sink and a debug message for the
// platform. The Warn calls look up the row, settle the function name and message text, and pass
// them to one shared routine. That routine calls the sink's Take, then the debug message service,
// then the sink's Shown. Refusals go to the sink alone. MakeRecord turns what a sink was handed
// into a record with named slots.
constexpr const wchar_t kAuthor[] = L"ZantAddin";
constexpr const wchar_t kDate[] = L"2026-12-22";

// The sink of this copy of the warning call. Read by every thread that warns (a refused call
// warns from its own), so atomic; set rarely.
std::atomic<WarningSink*> g_sink{nullptr};

// The record first: whoever hears both knows, when the debug message service's handler runs,
// whether the warning came as a record too.
void Issue(const warnings::WarningRow& row, const char* function, const std::wstring& message,
           std::initializer_list<std::wstring_view> values, const std::wstring* concerns)
{
    // Loaded once, so that Take and Shown reach the same sink even if another thread swaps it in
    // between.
    WarningSink* sink = g_sink.load(std::memory_order_acquire);
    if (sink != nullptr) {
        sink->Take(IssuedWarning{row, function, message, values, concerns});
    }
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(warnings::kSourceUnit, row.line, function, message, kAuthor,
                                                         kDate);
    if (sink != nullptr) {
        sink->Shown();
    }
}

}  // namespace

WarningSink* SetWarningSink(WarningSink* sink) noexcept
{
    // The exchange does not wait for a warning in progress: a thread that has already loaded the
    // old sink may still call it after this returns.
    return g_sink.exchange(sink, std::memory_order_acq_rel);
}

void Warn(warnings::Warning warning, std::initializer_list<std::wstring_view> values)
{
    const warnings::WarningRow& row = warnings::RowOf(warning);
    Issue(row, row.function, warnings::Format(warning, values), values, nullptr);
}

void Warn(warnings::Warning warning, const char* function, std::initializer_list<std::wstring_view> values)
{
    Issue(warnings::RowOf(warning), function, warnings::Format(warning, values), values, nullptr);
}

void WarnAbout(const std::wstring& id, warnings::Warning warning, std::initializer_list<std::wstring_view> values)
{
    const warnings::WarningRow& row = warnings::RowOf(warning);
    Issue(row, row.function, warnings::Format(warning, values), values, &id);
}

void WarnText(warnings::Warning warning, const std::wstring& message, std::initializer_list<std::wstring_view> values)
{
    const warnings::WarningRow& row = warnings::RowOf(warning);
    Issue(row, row.function, message, values, nullptr);
}

void IssueRefusal(warnings::Warning refusal, const std::wstring& message, std::initializer_list<std::wstring_view> values)
{
    // Without a sink a refusal leaves no trace here, whereas a warning would still reach the debug
    // message service.
    if (WarningSink* sink = g_sink.load(std::memory_order_acquire)) {
        const warnings::WarningRow& row = warnings::RowOf(refusal);
        sink->Take(IssuedWarning{row, row.function, message, values, nullptr});
        sink->Shown();
    }
}

AddinWarningRecord MakeRecord(const IssuedWarning& issued)
{
    const warnings::WarningRow& row = issued.row;
    AddinWarningRecord record;
    record.kind = row.kind == warnings::RowKind::Refusal ? AddinNoticeKind::Refusal : AddinNoticeKind::Warning;
    record.line = row.line;
    // Taken from the call, not the row, whose function may be just "*".
    record.function = issued.function;
    record.name = row.name;
    record.explanation = row.explanation;
    record.message = issued.message;
    const std::vector<std::string> names = warnings::SlotNames(row.pattern);
    const std::wstring_view* value = issued.values.begin();
    for (const std::string& name : names) {
        // Values pair with names by position. With the names "id" and "path" and the single value
        // "A", the slots become id = "A" and path = "". Surplus values are dropped.
        record.slots.push_back({name, value != issued.values.end() ? std::wstring(*value++) : std::wstring()});
        if (name == "id") {
            record.hasAddin = true;
            record.addinId = record.slots.back().value;
        }
    }
    // An "id" slot wins over the id given to WarnAbout, even when that slot's value is empty.
    if (!record.hasAddin && issued.concerns != nullptr) {
        record.hasAddin = true;
        record.addinId = *issued.concerns;
    }
    return record;
}

}  // namespace zant::detail
