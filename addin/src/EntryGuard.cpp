// Warning about a manager call refused because another thread is inside the manager.
#include "zant/addin/internal/EntryGuard.h"

#include "Warnings.h"
#include "zant/common/ForeignException.h"
#include "zant/platform/StringUtil.h"

#include <string>

namespace zant::detail {
namespace {

constexpr const wchar_t kSomeOperation[] = L"管理器的操作";  // an operation of the manager (it ended meanwhile)

// Set while this thread's refusal warning is being issued: the calls its handler makes are
// refused without another warning. Touched only on the slow path.
thread_local bool t_refusing = false;

// Clears the mark on every way out, the thread's own unwinding included.
class Refusing {
public:
    Refusing() noexcept { t_refusing = true; }
    ~Refusing() { t_refusing = false; }
    Refusing(const Refusing&) = delete;
    Refusing& operator=(const Refusing&) = delete;
};

}  // namespace

void EntryGuard::Refuse(const char* operation)
{
    if (t_refusing) {
        return;
    }
    const Refusing refusing;
    const char* other = m_owner.operation.load(std::memory_order_relaxed);
    try {
        Warn(warnings::Warning::ThreadOverlap, operation,
             {other == nullptr ? std::wstring(kSomeOperation) : StringUtil::ToWString(other),
              StringUtil::ToWString(operation)});
    } catch (...) {
        if (IsForeignException()) {
            throw;  // the warning handler ended the thread; the refused call holds nothing
        }
        // Out of memory for the text: the call is still refused, unreported.
    }
}

}  // namespace zant::detail
