// POSIX backend of child processes (Linux): posix_spawn and fork, waitid and waitpid, kill, and
// the signal handlers that take a child's group along.
#include "zant/os/ChildProcess.h"
#include "zant/os/Utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

// Runs a program with this process's environment, kills it and collects how it ended. The handle
// is the process id cast to a pointer, so nothing is allocated. WaitProcess reaps the child, after
// which its id may be given to another process: KillProcess must come before it.
extern char** environ;

namespace zant::os {
namespace {

// What the termination signals kill first: a child's group (negative) or the child; 0 for none.
volatile std::sig_atomic_t g_killFirst = 0;
const int kTerminations[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_beforeTermination[std::size(kTerminations)];
bool g_terminationCaught[std::size(kTerminations)] = {};

void OnTermination(int signal)
{
    if (g_killFirst != 0) {
        ::kill(static_cast<pid_t>(g_killFirst), SIGKILL);
    }
    for (std::size_t i = 0; i < std::size(kTerminations); ++i) {
        if (kTerminations[i] == signal) {
            ::sigaction(signal, &g_beforeTermination[i], nullptr);
        }
    }
    ::raise(signal);
}

pid_t Pid(const ChildProcess& child) noexcept
{
    return static_cast<pid_t>(child.process);
}

// Points the standard streams where the options say, in a forked copy (only calls that are safe
// after a fork).
bool Redirect(const StartOptions& options) noexcept
{
    const auto toNull = [](int stream, int mode) {
        const int null = ::open("/dev/null", mode | O_CLOEXEC);
        const bool pointed = null >= 0 && ::dup2(null, stream) == stream;
        if (null >= 0) {
            ::close(null);
        }
        return pointed;
    };
    return (options.input != StreamTo::Null || toNull(STDIN_FILENO, O_RDONLY)) &&
           (options.output != StreamTo::Null || toNull(STDOUT_FILENO, O_WRONLY)) &&
           (options.output != StreamTo::StandardError || ::dup2(STDERR_FILENO, STDOUT_FILENO) == STDOUT_FILENO) &&
           (options.error != StreamTo::Null || toNull(STDERR_FILENO, O_WRONLY));
}

// The same redirections as the spawn's file actions.
void AddRedirections(posix_spawn_file_actions_t& actions, const StartOptions& options)
{
    if (options.input == StreamTo::Null) {
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (options.output == StreamTo::Null) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else if (options.output == StreamTo::StandardError) {
        ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    if (options.error == StreamTo::Null) {
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.channel != nullptr && options.channel->write != kNoChannel) {
        // A descriptor duplicated onto itself loses its close-on-exec flag: the program keeps it.
        const int write = static_cast<int>(options.channel->write);
        ::posix_spawn_file_actions_adddup2(&actions, write, write);
    }
}

// The parent's copy of the write end the child now holds.
void CloseHandedOver(const StartOptions& options) noexcept
{
    if (options.channel != nullptr) {
        CloseChannel(options.channel->write);
        options.channel->write = kNoChannel;
    }
}

enum class Look { Running, Ended, Lost };

// Whether the child has ended, left waitable: until it is reaped it keeps its id, so the rest
// of its group can be killed before that id could be reused.
Look LookForEnd(pid_t pid, bool block) noexcept
{
    siginfo_t info{};
    int waited = 0;
    do {
        waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    } while (waited != 0 && errno == EINTR);
    if (waited != 0) {
        return Look::Lost;  // not a child of this process (any more)
    }
    return info.si_pid == 0 ? Look::Running : Look::Ended;
}

// LookForEnd until the child ends or `waitMs` have passed: woken by the child's end where the
// system gives a descriptor for a process (Linux 5.3), else looking again every millisecond.
Look AwaitEnd(pid_t pid, int waitMs) noexcept
{
    if (waitMs < 0) {
        return LookForEnd(pid, true);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int process = -1;
#ifdef SYS_pidfd_open
    process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    Look look;
    while ((look = LookForEnd(pid, false)) == Look::Running) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            break;
        }
        if (process >= 0) {
            pollfd ended{process, POLLIN, 0};
            ::poll(&ended, 1, static_cast<int>(std::min<long long>(left, 1000 * 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (process >= 0) {
        ::close(process);
    }
    return look;
}

}  // namespace

ChildProcess StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                          const StartOptions& options)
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
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    AddRedirections(actions, options);
    if (options.ownGroup) {
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        ::posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, named after it
    }
    pid_t child = 0;
    const int refused = ::posix_spawn(&child, texts[0].c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    CloseHandedOver(options);
    ChildProcess started;
    if (refused == 0) {
        started.process = child;
        started.group = options.ownGroup ? child : 0;
    }
    return started;
}

bool CanStartBody() noexcept
{
    return true;
}

ChildProcess StartBody(const std::function<int()>& body, const StartOptions& options)
{
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (options.ownGroup) {
            // A group of its own: killing it kills whatever the body started too.
            ::setpgid(0, 0);
#ifdef __linux__
            // Not even a SIGKILL of the parent leaves it running.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(1);
            }
#endif
        }
        if (options.channel != nullptr) {
            CloseChannel(options.channel->read);
        }
        if (!Redirect(options)) {
            ::_exit(127);
        }
        const int status = body();
        std::fflush(nullptr);
        ::_exit(status);  // no exit handlers: they belong to the parent's run
    }
    CloseHandedOver(options);
    ChildProcess started;
    if (child > 0) {
        if (options.ownGroup) {
            ::setpgid(child, child);  // here too: the group is there before anything can kill it
            started.group = child;
        }
        started.process = child;
    }
    return started;
}

unsigned long ProcessId(const ChildProcess& child) noexcept
{
    return static_cast<unsigned long>(Pid(child));
}

std::optional<ProcessEnd> WaitProcess(ChildProcess& child, int waitMs)
{
    if (!child) {
        return ProcessEnd();
    }
    const pid_t pid = Pid(child);
    const Look look = AwaitEnd(pid, waitMs);
    if (look == Look::Running) {
        return std::nullopt;
    }
    int status = 0;
    pid_t ended = -1;
    if (look == Look::Ended) {
        if (child.group != 0) {
            ::kill(-static_cast<pid_t>(child.group), SIGKILL);  // what it started
        }
        do {
            ended = ::waitpid(pid, &status, 0);
        } while (ended < 0 && errno == EINTR);
    }
    child = ChildProcess();
    ProcessEnd end;
    if (ended == pid) {
        end.way = WIFSIGNALED(status) ? ProcessEnd::Way::Signalled : ProcessEnd::Way::Exited;
        end.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
    }
    return end;
}

void KillProcess(const ChildProcess& child) noexcept
{
    if (child.group != 0 && ::kill(-static_cast<pid_t>(child.group), SIGKILL) == 0) {
        return;
    }
    if (child.process > 0) {
        ::kill(Pid(child), SIGKILL);  // without a group, or its group could not be made
    }
}

void KillOnTermination(const ChildProcess* child)
{
    if (child == nullptr) {
        for (std::size_t i = 0; i < std::size(kTerminations); ++i) {
            if (g_terminationCaught[i]) {
                ::sigaction(kTerminations[i], &g_beforeTermination[i], nullptr);
                g_terminationCaught[i] = false;
            }
        }
        g_killFirst = 0;
        return;
    }
    g_killFirst = child->group != 0 ? -static_cast<pid_t>(child->group) : Pid(*child);
    struct sigaction action {};
    action.sa_handler = OnTermination;
    action.sa_flags = SA_NODEFER;  // the signal raised again inside takes effect there
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kTerminations); ++i) {
        struct sigaction before {};
        ::sigaction(kTerminations[i], nullptr, &before);
        if (before.sa_handler == SIG_IGN || g_terminationCaught[i]) {
            continue;  // an ignored signal (nohup) kills nothing
        }
        g_beforeTermination[i] = before;
        g_terminationCaught[i] = ::sigaction(kTerminations[i], &action, nullptr) == 0;
    }
}

bool StopProcess(unsigned long id, int signal)
{
    return ::kill(static_cast<pid_t>(id), signal) == 0;
}

bool ProcessIsRunning(unsigned long id)
{
    // /proc/<id>/stat: "<id> (<name>) <state> ...", the name may hold anything but ends at the last ')'.
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z' && line[name + 2] != 'X';
}

}  // namespace zant::os
