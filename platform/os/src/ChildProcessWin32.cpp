// Win32 backend of child processes: CreateProcessW, TerminateProcess, WaitForSingleObject.
#include "zant/os/ChildProcess.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace zant::os {
namespace {

// One argument as the C run time's command-line parser reads it back: quoted, with the
// backslashes before a quote (or before the closing quote) doubled and quotes escaped.
void AppendQuoted(std::wstring& line, const std::wstring& argument)
{
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

ProcessHandle StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    AppendQuoted(line, program);
    for (const std::wstring& argument : arguments) {
        line += L' ';
        AppendQuoted(line, argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return nullptr;
    }
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

void KillProcess(ProcessHandle process) noexcept
{
    if (process != nullptr) {
        ::TerminateProcess(process, 137);
    }
}

int WaitProcess(ProcessHandle process) noexcept
{
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return ended ? static_cast<int>(code) : -1;
}

}  // namespace zant::os
