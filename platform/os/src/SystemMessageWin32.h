// The system's words for a Win32 error code, as the Win32 backend's reasons give them.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace zant::os::detail {

/// "error N: the system's message" (or "error N" when the system has none), without the
/// message's trailing line break.
std::wstring SystemMessage(DWORD code);

}  // namespace zant::os::detail
