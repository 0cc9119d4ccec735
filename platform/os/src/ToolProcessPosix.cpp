// POSIX backend of the child processes and their channels, last words, output redirection and the
// program's arguments (Linux).
#include "zant/os/Process.h"

#include "zant/os/OsLayer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace zant::os {
namespace {

void (*g_lastWords)(const char*) = nullptr;

// The child's process group that the termination signals kill first; 0 for none.
volatile std::sig_atomic_t g_childGroup = 0;
const int kTerminations[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_beforeTermination[std::size(kTerminations)];
bool g_terminationCaught[std::size(kTerminations)] = {};

void OnTermination(int signal)
{
    if (g_childGroup > 0) {
        ::kill(-static_cast<pid_t>(g_childGroup), SIGKILL);
    }
    for (std::size_t i = 0; i < std::size(kTerminations); ++i) {
        if (kTerminations[i] == signal) {
            ::sigaction(signal, &g_beforeTermination[i], nullptr);
        }
    }
    ::raise(signal);
}

void OnFault(int signal)
{
    // One alarm bounds last words that hang on a lock the fault left taken; the handler was reset
    // on entry, so a second fault inside it ends the process too.
    ::alarm(5);
    if (g_lastWords != nullptr) {
        g_lastWords(::strsignal(signal));
    }
    ::raise(signal);
}

}  // namespace

bool OpenChannel(Channel& channel)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    channel.read = ends[0];
    channel.write = ends[1];
    return true;
}

std::wstring ChannelEndText(ChannelEnd end)
{
    return std::to_wstring(end);
}

ChannelEnd ChannelEndFromText(const std::wstring& text)
{
    if (text.empty() || text.size() > 9) {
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
        const ssize_t written = ::write(static_cast<int>(end), bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ChannelRead ReadChannel(ChannelEnd end, std::string& bytes, int waitMs)
{
    pollfd ready{static_cast<int>(end), POLLIN, 0};
    int count = 0;
    do {
        count = ::poll(&ready, 1, waitMs);
    } while (count < 0 && errno == EINTR);
    if (count == 0) {
        return ChannelRead::Nothing;
    }
    char buffer[65536];
    ssize_t got = 0;
    do {
        got = ::read(static_cast<int>(end), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return ChannelRead::Closed;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
    return ChannelRead::Data;
}

void CloseChannel(ChannelEnd end) noexcept
{
    if (end != kNoChannel) {
        ::close(static_cast<int>(end));
    }
}

ChildProcess StartChildProcess(const std::function<int()>& body, const std::wstring& /*executable*/,
                               const std::vector<std::wstring>& /*arguments*/, Channel& channel, bool outputToError)
{
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // A group of its own: a timeout or the parent's end kills whatever add-in code started too.
        ::setpgid(0, 0);
#ifdef __linux__
        // Not even a SIGKILL of the parent leaves it running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(1);
        }
#endif
        CloseChannel(channel.read);
        if (outputToError) {
            std::fflush(stdout);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        }
        const int status = body();
        std::fflush(nullptr);
        ::_exit(status);
    }
    CloseChannel(channel.write);
    channel.write = kNoChannel;
    ChildProcess started;
    if (child > 0) {
        ::setpgid(child, child);  // here too: the group is there before anything can kill it
        started.process = child;
    }
    return started;
}

bool ChildHasEnded(ChildProcess& child, ChildEnd& end)
{
    const pid_t pid = static_cast<pid_t>(child.process);
    siginfo_t info{};
    // Left waitable, it keeps its id: the rest of its group is killed before that id can be reused.
    const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((waited == 0 && info.si_pid == 0) || (waited != 0 && errno == EINTR)) {
        return false;
    }
    int status = 0;
    pid_t ended = -1;
    if (waited == 0) {
        ::kill(-pid, SIGKILL);
        do {
            ended = ::waitpid(pid, &status, 0);
        } while (ended < 0 && errno == EINTR);
    }
    child = ChildProcess();
    if (ended != pid) {
        end.signalled = false;
        end.code = -1;  // lost: it cannot be waited for
        return true;
    }
    end.signalled = WIFSIGNALED(status);
    end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

void StopChildProcess(const ChildProcess& child) noexcept
{
    const pid_t pid = static_cast<pid_t>(child.process);
    if (pid > 0 && ::kill(-pid, SIGKILL) != 0) {
        ::kill(pid, SIGKILL);  // its group could not be made
    }
}

void StopChildOnTermination(const ChildProcess* child)
{
    if (child == nullptr) {
        for (std::size_t i = 0; i < std::size(kTerminations); ++i) {
            if (g_terminationCaught[i]) {
                ::sigaction(kTerminations[i], &g_beforeTermination[i], nullptr);
                g_terminationCaught[i] = false;
            }
        }
        g_childGroup = 0;
        return;
    }
    g_childGroup = static_cast<pid_t>(child->process);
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

void SetLastWordsOnFault(void (*lastWords)(const char* fault))
{
    g_lastWords = lastWords;
    struct sigaction action {};
    action.sa_handler = OnFault;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool IsModuleMapped(const std::wstring& path)
{
    void* handle = ::dlopen(ToNativePath(path).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);  // gives back the reference RTLD_NOLOAD took
    return true;
}

int RedirectStandardOutputToError()
{
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return saved;
}

void RestoreStandardOutput(int saved)
{
    std::fflush(stdout);
    if (saved >= 0) {
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
}

unsigned long CurrentProcessId() noexcept
{
    return static_cast<unsigned long>(::getpid());
}

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace zant::os
