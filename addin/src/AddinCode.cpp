// Running add-in code with what it throws kept inside the manager.
#include "AddinCode.h"

#include "zant/platform/StringUtil.h"

#include <exception>

namespace zant::detail {
namespace {

constexpr const wchar_t kNotStdException[] = L"非std::exception类型的异常";  // an exception not derived from std::exception

}  // namespace

std::wstring ThrownText(const char* what)
{
    return what == nullptr ? std::wstring(kNotStdException) : StringUtil::ToWString(what);
}

bool CallEntryPoint(EntryPoint entry, bool cancellable, std::wstring& thrown)
{
    const CallerCancellation cancellation(cancellable);
    // One add-in's failure must not reach the host, which would then stop loading every later
    // add-in; the module's state is the add-in's own business, the manager's tables stay right.
    try {
        entry();
        return true;
    } catch (const std::exception& exception) {
        thrown = ThrownText(exception.what());
    } catch (...) {
        if (IsForeignException()) {
            // The add-in ended its thread: kept, the run time would end the process. The
            // caller's scopes put back the search path, the marks of ids under way and the
            // thread's hold on the manager on the way out.
            throw;
        }
        thrown = ThrownText(nullptr);
    }
    return false;
}

}  // namespace zant::detail
