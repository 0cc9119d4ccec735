// Win32 backend of child processes: CreateProcessW, TerminateProcess, WaitForSingleObject.
#include "zant/os/ChildProcess.h"

#include "CommandLineWin32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace zant::os {

ProcessHandle StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::wstring line = detail::CommandLine(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return nullptr;
    }
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

unsigned long ProcessId(ProcessHandle process) noexcept
{
    return static_cast<unsigned long>(::GetProcessId(process));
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
