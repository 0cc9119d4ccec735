// POSIX backend of the tests' OS probe (Linux: /proc, the dynamic loader, glibc's heap).
#include "zant/test/OsProbe.h"

#include "zant/os/Utf8.h"

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zant::test {

std::size_t CountOpenHandles() noexcept
{
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(directory);
    return count - 1;  // not the descriptor that reads the list
}

std::size_t CountLoadedModules() noexcept
{
    std::size_t count = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* data) {
            ++*static_cast<std::size_t*>(data);
            return 0;
        },
        &count);
    return count;
}

bool RemoveEnvironmentVariable(const std::wstring& name)
{
    // The text the layer had set stays where it was: unsetenv only takes it out of the list.
    return ::unsetenv(os::ToUtf8(name).c_str()) == 0;
}

std::size_t HeapInUse() noexcept
{
#ifdef __GLIBC__
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

std::wstring ModuleFileNameOf(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return std::wstring();
    }
    const std::string path = info.dli_fname;
    return os::FromUtf8(path.substr(path.rfind('/') + 1));
}

int RunInChildProcess(const std::function<int()>& body)
{
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        int code = 126;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);  // no exit handlers: they belong to the parent's run
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

struct ThreadRun {
    const std::function<void()>* body;
    bool returned = false;
};

// No catch here and nothing noexcept: the unwind of ExitThisThread must reach the thread's end.
extern "C" void* RunThreadBody(void* argument)
{
    ThreadRun& run = *static_cast<ThreadRun*>(argument);
    (*run.body)();
    run.returned = true;
    return nullptr;
}

}  // namespace

bool RunOnThreadThatMayExit(const std::function<void()>& body)
{
    ThreadRun run{&body};
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, RunThreadBody, &run) != 0) {
        return false;
    }
    ::pthread_join(thread, nullptr);
    return !run.returned;
}

void ExitThisThread()
{
    ::pthread_exit(nullptr);
}

DirectoryHolder::DirectoryHolder(const std::wstring& directory)
{
    struct stat status {};
    if (::stat("/proc/self/fd", &status) != 0 || !S_ISDIR(status.st_mode)) {
        return;
    }
    const std::string native = os::ToUtf8(directory);
    const pid_t parent = ::getpid();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return;
    }
    if (child == 0) {
        // Only what is safe after a fork: ended with the test process if that dies first, the
        // directory opened, every other descriptor closed, then waiting for the end.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(1);
        }
        const int held = ::open(native.c_str(), O_RDONLY | O_DIRECTORY);
        if (held < 0) {
            ::_exit(1);
        }
        const bool closed = (held == 0 || ::close_range(0, static_cast<unsigned>(held) - 1, 0) == 0) &&
                            ::close_range(static_cast<unsigned>(held) + 1, ~0U, 0) == 0;
        for (int fd = 0; !closed && fd < 4096; ++fd) {
            if (fd != held) {
                ::close(fd);
            }
        }
        for (;;) {
            ::pause();
        }
    }
    m_child = child;
    m_listing = os::FromUtf8("/proc/" + std::to_string(child) + "/fd");
    // The list is there as soon as the child is; its one entry once the child has opened the
    // directory and closed the rest. (A wait for a state of the child, not a timing.)
    for (;;) {
        DIR* list = ::opendir(("/proc/" + std::to_string(child) + "/fd").c_str());
        int entries = 0;
        bool directoryHeld = false;
        if (list != nullptr) {
            while (const dirent* entry = ::readdir(list)) {
                if (entry->d_name[0] == '.') {
                    continue;
                }
                ++entries;
                struct stat target {};
                const std::string link = "/proc/" + std::to_string(child) + "/fd/" + entry->d_name;
                directoryHeld = directoryHeld || (::stat(link.c_str(), &target) == 0 && S_ISDIR(target.st_mode));
            }
            ::closedir(list);
        }
        if (entries == 1 && directoryHeld) {
            break;
        }
        if (list == nullptr || ::waitpid(child, nullptr, WNOHANG) == child) {
            m_child = -1;  // the child is gone: nothing to offer
            m_listing.clear();
            return;
        }
        ::sched_yield();
    }
}

DirectoryHolder::~DirectoryHolder()
{
    End();
}

void DirectoryHolder::End() noexcept
{
    if (m_child <= 0) {
        return;
    }
    const pid_t child = static_cast<pid_t>(m_child);
    m_child = -1;
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace zant::test
