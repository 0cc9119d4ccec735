// The manager's warnings through the platform's debug message service.
#include "Warnings.h"

#include "zant/platform/DebugMessageMgr.h"

namespace zant::detail {
namespace {

constexpr const wchar_t kAuthor[] = L"ZantAddin";
constexpr const wchar_t kDate[] = L"2026-12-22";

}  // namespace

void Warn(int line, const char* function, const std::wstring& message)
{
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(warnings::kSourceUnit, line, function, message, kAuthor, kDate);
}

void Warn(warnings::Warning warning, std::initializer_list<std::wstring_view> values)
{
    const warnings::WarningRow& row = warnings::RowOf(warning);
    Warn(row.line, row.function, warnings::Format(warning, values));
}

void Warn(warnings::Warning warning, const char* function, std::initializer_list<std::wstring_view> values)
{
    Warn(warnings::RowOf(warning).line, function, warnings::Format(warning, values));
}

void WarnText(warnings::Warning warning, const std::wstring& message)
{
    const warnings::WarningRow& row = warnings::RowOf(warning);
    Warn(row.line, row.function, message);
}

}  // namespace zant::detail
