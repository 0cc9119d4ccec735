// Win32 backend of the tests' OS probe (handle counts, the module list, the process heap).
#include "zant/test/OsProbe.h"

#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <malloc.h>

#include <cwchar>
#include <string>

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

std::wstring EnvironmentVariableSpelling(const std::wstring& name)
{
    // The block holds each variable once, as "name=value", under the spelling it was set with.
    wchar_t* const block = ::GetEnvironmentStringsW();
    if (block == nullptr) {
        return std::wstring();
    }
    std::wstring spelling;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const wchar_t* const equals = std::wcschr(entry + 1, L'=');  // "=C:=C:\\" names start with '='
        if (equals != nullptr && ::CompareStringOrdinal(entry, static_cast<int>(equals - entry), name.c_str(),
                                                        static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
            spelling.assign(entry, equals);
            break;
        }
    }
    ::FreeEnvironmentStringsW(block);
    return spelling;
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

void TurnOffCoreFiles() noexcept
{
    // A crash writes no core file here (Wine's debugger is kept away by the runner).
}

std::string StreamIdentity(int stream)
{
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const HANDLE handle = stream >= 0 && stream < 3 ? ::GetStdHandle(which[stream]) : nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR: {
        DWORD mode = 0;
        return ::GetConsoleMode(handle, &mode) ? "console" : "null";  // a character device that is no console
    }
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION file{};
        if (!::GetFileInformationByHandle(handle, &file)) {
            return std::string();
        }
        return std::to_string(file.dwVolumeSerialNumber) + ":" + std::to_string(file.nFileIndexHigh) + ":" +
               std::to_string(file.nFileIndexLow);
    }
    default:
        return std::string();  // a pipe has no identity to compare
    }
}

int RunWithSmallFileSystem(const std::wstring&, std::size_t, const std::function<int()>&)
{
    return -2;
}

bool MakeFifo(const std::wstring&)
{
    return false;
}

bool PermissionsDoNotApply()
{
    return false;
}

bool FillFileSystem(const std::wstring&)
{
    return false;
}

bool GiveToAnotherUser(const std::wstring&)
{
    return false;  // owners are not what the journal's checks look at there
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
