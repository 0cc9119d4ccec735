// Win32 backend of child processes: CreateProcessW, job objects, WaitForSingleObject,
// TerminateProcess and TerminateJobObject.
#include "zant/os/ChildProcess.h"

#include "CommandLineWin32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace zant::os {
namespace {

// The exit status of a process stopped from here, as a shell reports a SIGKILL.
constexpr UINT kStoppedCode = 137;

HANDLE Handle(std::intptr_t value) noexcept
{
    return reinterpret_cast<HANDLE>(value);
}

// An exit status with both severity bits set is an NTSTATUS error: an exception the process
// died of (0xC0000005, 0xC00000FD, ...), not a number it gave.
bool IsExceptionCode(DWORD code) noexcept
{
    return (code & 0xC0000000u) == 0xC0000000u;
}

}  // namespace

ChildProcess StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                          const StartOptions& options)
{
    std::wstring commandLine = detail::CommandLine(program, arguments);
    std::fflush(nullptr);  // what was written before comes before what the child writes
    // Handles are handed over only when asked for: then the standard ones explicitly,
    // inheritable copies (or the null device) closed here once the child has its own.
    const bool handOver = options.channel != nullptr || options.input != StreamTo::Inherit ||
                          options.output != StreamTo::Inherit || options.error != StreamTo::Inherit;
    std::vector<HANDLE> copies;
    const auto handOverStream = [&copies](StreamTo to, DWORD which) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        if (to == StreamTo::Null) {
            const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              &inherited, OPEN_EXISTING, 0, nullptr);
            if (null == INVALID_HANDLE_VALUE) {
                return static_cast<HANDLE>(nullptr);
            }
            copies.push_back(null);
            return null;
        }
        const HANDLE handle = ::GetStdHandle(to == StreamTo::StandardError ? STD_ERROR_HANDLE : which);
        HANDLE copy = nullptr;
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
            !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            return handle;
        }
        copies.push_back(copy);
        return copy;
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (handOver) {
        if (options.channel != nullptr && options.channel->write != kNoChannel) {
            ::SetHandleInformation(Handle(options.channel->write), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = handOverStream(options.input, STD_INPUT_HANDLE);
        startup.hStdOutput = handOverStream(options.output, STD_OUTPUT_HANDLE);
        startup.hStdError = handOverStream(options.error, STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION process{};
    // Suspended until it is in its job, so that nothing it starts escapes the job.
    const BOOL created = ::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, handOver ? TRUE : FALSE,
                                          options.ownGroup ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &process);
    for (const HANDLE copy : copies) {
        ::CloseHandle(copy);
    }
    if (options.channel != nullptr) {
        CloseChannel(options.channel->write);
        options.channel->write = kNoChannel;
    }
    if (!created) {
        return ChildProcess();
    }
    HANDLE job = nullptr;
    if (options.ownGroup) {
        // A job that ends with this process, however it ends: no child outlives it.
        job = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job != nullptr && (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
                               !::AssignProcessToJobObject(job, process.hProcess))) {
            ::CloseHandle(job);
            job = nullptr;  // the process alone is killed then
        }
        ::ResumeThread(process.hThread);
    }
    ::CloseHandle(process.hThread);
    ChildProcess started;
    started.process = reinterpret_cast<std::intptr_t>(process.hProcess);
    started.group = reinterpret_cast<std::intptr_t>(job);
    return started;
}

bool CanStartBody() noexcept
{
    return false;  // no copy of a running process
}

ChildProcess StartBody(const std::function<int()>& /*body*/, const StartOptions& options)
{
    if (options.channel != nullptr) {
        CloseChannel(options.channel->write);
        options.channel->write = kNoChannel;
    }
    return ChildProcess();
}

unsigned long ProcessId(const ChildProcess& child) noexcept
{
    return child ? static_cast<unsigned long>(::GetProcessId(Handle(child.process))) : 0;
}

std::optional<ProcessEnd> WaitProcess(ChildProcess& child, int waitMs)
{
    if (!child) {
        return ProcessEnd();
    }
    const HANDLE process = Handle(child.process);
    const DWORD waited = ::WaitForSingleObject(process, waitMs < 0 ? INFINITE : static_cast<DWORD>(waitMs));
    if (waited == WAIT_TIMEOUT) {
        return std::nullopt;
    }
    DWORD code = 0;
    const bool known = waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code);
    if (child.group != 0) {
        ::TerminateJobObject(Handle(child.group), kStoppedCode);  // what it started
        ::CloseHandle(Handle(child.group));
    }
    ::CloseHandle(process);
    child = ChildProcess();
    ProcessEnd end;
    if (known) {
        end.way = IsExceptionCode(code) ? ProcessEnd::Way::Exception : ProcessEnd::Way::Exited;
        end.code = static_cast<int>(code);
    }
    return end;
}

void KillProcess(const ChildProcess& child) noexcept
{
    if (child.group != 0) {
        ::TerminateJobObject(Handle(child.group), kStoppedCode);
    } else if (child.process != 0) {
        ::TerminateProcess(Handle(child.process), kStoppedCode);
    }
}

void KillOnTermination(const ChildProcess* /*child*/)
{
    // A job is closed, and its processes killed, when this process ends in any way.
}

bool StopProcess(unsigned long id, int signal)
{
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        return false;
    }
    const bool stopped = ::TerminateProcess(process, static_cast<UINT>(128 + signal)) != 0;
    ::CloseHandle(process);
    return stopped;
}

bool ProcessIsRunning(unsigned long id)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        return false;
    }
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

}  // namespace zant::os
