// Win32 backend of the tests' OS probe (handle counts, the module list, the process heap).
#include "zant/test/OsProbe.h"

#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <malloc.h>

namespace zant::test {

std::size_t CountOpenHandles() noexcept
{
    DWORD count = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? count : 0;
}

std::size_t CountLoadedModules() noexcept
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    std::size_t count = 0;
    for (BOOL more = ::Module32FirstW(snapshot, &entry); more; more = ::Module32NextW(snapshot, &entry)) {
        ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

bool RemoveEnvironmentVariable(const std::wstring& name)
{
    return ::SetEnvironmentVariableW(name.c_str(), nullptr) != 0;
}

std::size_t HeapInUse() noexcept
{
    return 0;  // the C run time's heap walk is slow and Wine's counts are not the point here
}

std::wstring ModuleFileNameOf(const void* address)
{
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return std::wstring();
    }
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
    const std::wstring full(path, length);
    return full.substr(full.find_last_of(L"\\/") + 1);
}

int RunInChildProcess(const std::function<int()>&)
{
    return -2;  // no copy of a running process on Windows
}

bool RunOnThreadThatMayExit(const std::function<void()>&)
{
    return false;  // a thread's end here does not unwind its C++ frames
}

void ExitThisThread()
{
    std::abort();  // never asked for: RunOnThreadThatMayExit runs nothing here
}

DirectoryHolder::DirectoryHolder(const std::wstring&) {}

DirectoryHolder::~DirectoryHolder() = default;

void DirectoryHolder::End() noexcept {}

}  // namespace zant::test
