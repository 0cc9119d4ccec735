// Warning about a manager operation entered while another thread is inside one.
#include "EntryGuard.h"

#include "Warnings.h"
#include "zant/platform/StringUtil.h"

#include <string>

namespace zant::detail {
namespace {

constexpr const wchar_t kSomeOperation[] = L"管理器的操作";           // an operation of the manager (it ended meanwhile)

// Set for the life of the guard that warned: the overlapping call's nested operations do not
// warn again. Read only on the slow path, so the usual call never touches thread-local storage.
thread_local bool t_overlapReported = false;

}  // namespace

bool EntryGuard::ReportOverlap(const char* operation) noexcept
{
    if (t_overlapReported) {
        return false;
    }
    t_overlapReported = true;
    const char* other = m_ownerOperation.load(std::memory_order_relaxed);
    try {
        Warn(warnings::Warning::ThreadOverlap, operation,
             {other == nullptr ? std::wstring(kSomeOperation) : StringUtil::ToWString(other),
              StringUtil::ToWString(operation)});
    } catch (...) {
        // Out of memory for the text: the overlap goes unreported rather than the call failing.
    }
    return true;
}

void EntryGuard::EndOverlap() noexcept
{
    t_overlapReported = false;
}

}  // namespace zant::detail
