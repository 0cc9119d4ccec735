// Win32 backend of the OS layer: loading modules and finding their symbols (LoadLibraryExW).
#include "zant/os/OsLayer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace zant::os {
namespace {

std::wstring SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length == 0 ? std::wstring() : std::wstring(text, length);
    if (text != nullptr) {
        ::LocalFree(text);
    }
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    return L"error " + std::to_wstring(code) + (message.empty() ? std::wstring() : L": " + message);
}

}  // namespace

// The code a C++ exception of GCC's run time is raised with ("GCC" and a space, as a
// little-endian number): what the loader reports when one escapes a module's start-up, a
// static constructor that throws, for which the system has no message of its own.
constexpr DWORD kGccCppException = 0x20474343;

ModuleHandle OpenModule(const std::wstring& path, std::wstring* error)
{
    // No message box for a missing dependent library: a host process must not stop on a dialog.
    DWORD previousMode = 0;
    const bool modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    // The path is absolute: with the altered search order the module's own directory takes the
    // place of the executable's and comes before the current directory, so a library of the
    // same name planted in the host's current directory is not taken for the module's own.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = module == nullptr ? ::GetLastError() : 0;
    if (modeSet) {
        ::SetThreadErrorMode(previousMode, nullptr);
    }
    if (module == nullptr && error != nullptr) {
        *error = code == kGccCppException
                     ? L"error " + std::to_wstring(code) + L": a C++ exception escaped the module's start-up"
                       L" (a static constructor threw)"
                     : SystemMessage(code);
    }
    return module;
}

ModuleFileCheck CheckModuleFile(const std::wstring& path)
{
    // The kind query alone: the system's loader refuses a file cut short by itself, so there are
    // no headers to read first.
    ModuleFileCheck check;
    check.kind = QueryPathKind(path);
    return check;
}

ModuleHandle OpenCheckedModule(const std::wstring& path, const ModuleFileCheck&, std::wstring* error)
{
    return OpenModule(path, error);
}

void* FindSymbol(ModuleHandle module, const char* name) noexcept
{
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

bool CloseModule(ModuleHandle module) noexcept
{
    return module != nullptr && ::FreeLibrary(static_cast<HMODULE>(module)) != 0;
}

}  // namespace zant::os
