// Running add-in code (entry points, event handlers) with what it throws kept inside the manager.
#pragma once

#include "EntryPoint.h"

#include <string>

namespace zant::detail {

/// The text a warning gives for what add-in code threw: the what() of a std::exception, read as
/// UTF-8, or a fixed text when `what` is null (an exception of another type).
std::wstring ThrownText(const char* what);

/// Calls the entry point. True when it returned; false when it threw, and then `thrown` receives
/// ThrownText of the exception. Nothing it throws leaves this call.
bool CallEntryPoint(EntryPoint entry, std::wstring& thrown);

}  // namespace zant::detail
