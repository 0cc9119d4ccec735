// The manager's warnings through the platform's debug message service.
#include "Warnings.h"

#include "zant/platform/DebugMessageMgr.h"

namespace zant::detail {
namespace {

constexpr const char kSourceUnit[] = "AddinManager";
constexpr const wchar_t kAuthor[] = L"ZantAddin";
constexpr const wchar_t kDate[] = L"2026-12-22";

}  // namespace

void Warn(int line, const char* function, const std::wstring& message)
{
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(kSourceUnit, line, function, message, kAuthor, kDate);
}

}  // namespace zant::detail
