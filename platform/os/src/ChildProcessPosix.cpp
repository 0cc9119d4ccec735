// POSIX backend of child processes: posix_spawn, kill, waitpid.
#include "zant/os/ChildProcess.h"
#include "zant/os/Utf8.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

namespace zant::os {
namespace {

pid_t Pid(ProcessHandle process)
{
    return static_cast<pid_t>(reinterpret_cast<std::intptr_t>(process));
}

}  // namespace

ProcessHandle StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::vector<std::string> texts{ToUtf8(program)};
    for (const std::wstring& argument : arguments) {
        texts.push_back(ToUtf8(argument));
    }
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(&text[0]);
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, texts[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return nullptr;
    }
    return reinterpret_cast<ProcessHandle>(static_cast<std::intptr_t>(child));
}

unsigned long ProcessId(ProcessHandle process) noexcept
{
    return static_cast<unsigned long>(Pid(process));
}

void KillProcess(ProcessHandle process) noexcept
{
    if (process != nullptr) {
        ::kill(Pid(process), SIGKILL);
    }
}

int WaitProcess(ProcessHandle process) noexcept
{
    int status = 0;
    pid_t ended;
    do {
        ended = ::waitpid(Pid(process), &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended != Pid(process)) {
        return -1;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace zant::os
