// Win32 backend of what this process asks about and does to itself: last words, whether a module
// is mapped, output redirection, its id and its arguments (64-bit Windows).
#include "zant/os/Process.h"

#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

#include <io.h>

#include <cstdio>

namespace zant::os {
namespace {

void (*g_lastWords)(const char*) = nullptr;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception)
{
    if (g_lastWords != nullptr) {
        char fault[64];
        std::snprintf(fault, sizeof fault, "exception 0x%08lX",
                      static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
        g_lastWords(fault);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void SetLastWordsOnFault(void (*lastWords)(const char* fault))
{
    g_lastWords = lastWords;
    ::SetUnhandledExceptionFilter(OnUnhandledException);
}

bool IsModuleMapped(const std::wstring& path)
{
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) != 0;
}

int RedirectStandardOutputToError()
{
    std::fflush(stdout);
    const int saved = ::_dup(1);
    ::_dup2(2, 1);
    return saved;
}

void RestoreStandardOutput(int saved)
{
    std::fflush(stdout);
    if (saved >= 0) {
        ::_dup2(saved, 1);
        ::_close(saved);
    }
}

unsigned long CurrentProcessId() noexcept
{
    return static_cast<unsigned long>(::GetCurrentProcessId());
}

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    // The C run time's argv went through the ANSI code page: read the UTF-16 command line again,
    // split as the run time splits it.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(ToUtf8(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

}  // namespace zant::os
