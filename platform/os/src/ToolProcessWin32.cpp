// Win32 backend of the child processes and their channels, last words, output redirection and the
// program's arguments (64-bit Windows).
#include "zant/os/Process.h"

#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include "CommandLineWin32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

#include <io.h>

#include <cstdio>

namespace zant::os {
namespace {

// Null until SetLastWordsOnFault stores a callback; the handler then skips the message.
void (*g_lastWords)(const char*) = nullptr;

// The exit code of a child stopped from here, as a shell reports a SIGKILL.
constexpr UINT kStoppedCode = 137;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception)
{
    if (g_lastWords != nullptr) {
        // The text lives on this stack frame, so the callback must not keep the pointer. An access
        // violation gives "exception 0xC0000005", 20 characters.
        char fault[64];
        std::snprintf(fault, sizeof fault, "exception 0x%08lX",
                      static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
        g_lastWords(fault);
    }
    // Passing the exception on leaves the system's default handling in place, so the process still
    // ends with the exception's code.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool OpenChannel(Channel& channel)
{
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};  // inherited only when handed over
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &attributes, 0)) {
        return false;
    }
    channel.read = reinterpret_cast<ChannelEnd>(read);
    channel.write = reinterpret_cast<ChannelEnd>(write);
    return true;
}

std::wstring ChannelEndText(ChannelEnd end)
{
    return std::to_wstring(end);
}

ChannelEnd ChannelEndFromText(const std::wstring& text)
{
    if (text.empty() || text.size() > 18) {
        return kNoChannel;
    }
    ChannelEnd number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return kNoChannel;
        }
        number = number * 10 + (c - L'0');
    }
    return number;
}

bool WriteChannel(ChannelEnd end, const char* bytes, std::size_t size) noexcept
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        if (!::WriteFile(reinterpret_cast<HANDLE>(end), bytes, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

ChannelRead ReadChannel(ChannelEnd end, std::string& bytes, int waitMs)
{
    const HANDLE pipe = reinterpret_cast<HANDLE>(end);
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(waitMs < 0 ? 0 : waitMs);
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return ChannelRead::Closed;  // every writer is gone (ERROR_BROKEN_PIPE)
        }
        if (available > 0) {
            char buffer[65536];
            DWORD got = 0;
            const DWORD wanted = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
            if (!::ReadFile(pipe, buffer, wanted, &got, nullptr) || got == 0) {
                return ChannelRead::Closed;
            }
            bytes.append(buffer, got);
            return ChannelRead::Data;
        }
        if (::GetTickCount64() >= deadline) {
            return ChannelRead::Nothing;
        }
        ::Sleep(5);  // an anonymous pipe cannot be waited on
    }
}

void CloseChannel(ChannelEnd end) noexcept
{
    if (end != kNoChannel) {
        ::CloseHandle(reinterpret_cast<HANDLE>(end));
    }
}

ChildProcess StartChildProcess(const std::function<int()>& /*body*/, const std::wstring& executable,
                               const std::vector<std::wstring>& arguments, Channel& channel, bool outputToError)
{
    std::wstring commandLine = detail::CommandLine(executable, arguments);
    std::fflush(nullptr);
    const HANDLE write = reinterpret_cast<HANDLE>(channel.write);
    ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // The standard handles handed over explicitly, standard output replaced by standard error
    // when asked: inheritable copies, closed here once the child has its own.
    std::vector<HANDLE> copies;
    const auto handOver = [&copies](DWORD which) {
        const HANDLE handle = ::GetStdHandle(which);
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
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handOver(STD_INPUT_HANDLE);
    startup.hStdOutput = handOver(outputToError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    startup.hStdError = handOver(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Suspended until it is in its job, so that nothing it starts escapes the job.
    const BOOL created = ::CreateProcessW(executable.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                          nullptr, nullptr, &startup, &process);
    for (const HANDLE copy : copies) {
        ::CloseHandle(copy);
    }
    CloseChannel(channel.write);
    channel.write = kNoChannel;
    if (!created) {
        return ChildProcess();
    }
    // A job that ends with this process, however it ends: no child outlives the tool.
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr && (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
                           !::AssignProcessToJobObject(job, process.hProcess))) {
        ::CloseHandle(job);
        job = nullptr;  // the process alone is killed then
    }
    ::ResumeThread(process.hThread);
    ::CloseHandle(process.hThread);
    ChildProcess started;
    started.process = reinterpret_cast<std::intptr_t>(process.hProcess);
    started.group = reinterpret_cast<std::intptr_t>(job);
    return started;
}

bool ChildHasEnded(ChildProcess& child, ChildEnd& end)
{
    const HANDLE process = reinterpret_cast<HANDLE>(child.process);
    if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        return false;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    if (child.group != 0) {
        const HANDLE job = reinterpret_cast<HANDLE>(child.group);
        ::TerminateJobObject(job, kStoppedCode);  // what it started
        ::CloseHandle(job);
    }
    ::CloseHandle(process);
    child = ChildProcess();
    end.signalled = false;
    end.code = static_cast<int>(code);
    return true;
}

void StopChildProcess(const ChildProcess& child) noexcept
{
    if (child.group != 0) {
        ::TerminateJobObject(reinterpret_cast<HANDLE>(child.group), kStoppedCode);
    } else if (child.process != 0) {
        ::TerminateProcess(reinterpret_cast<HANDLE>(child.process), kStoppedCode);
    }
}

void StopChildOnTermination(const ChildProcess* /*child*/)
{
    // The job is closed, and its processes killed, when this process ends in any way.
}

void SetLastWordsOnFault(void (*lastWords)(const char* fault))
{
    g_lastWords = lastWords;
    ::SetUnhandledExceptionFilter(OnUnhandledException);
}

bool IsModuleMapped(const std::wstring& path)
{
    // The flag leaves the reference count alone, so there is nothing to free afterwards.
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) != 0;
}

int RedirectStandardOutputToError()
{
    // Text buffered so far must reach the old target before descriptor 1 changes.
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
