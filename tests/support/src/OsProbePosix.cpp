// POSIX backend of the tests' OS probe (Linux: /proc, the dynamic loader, glibc's heap).
#include "zant/test/OsProbe.h"

#include "zant/os/Utf8.h"

#include <cerrno>
#include <string>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

std::wstring EnvironmentVariableSpelling(const std::wstring& name)
{
    // Names are exact on POSIX: the only spelling is the name itself.
    return ::getenv(os::ToUtf8(name).c_str()) == nullptr ? std::wstring() : name;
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

void TurnOffCoreFiles() noexcept
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

std::string StreamIdentity(int stream)
{
    struct stat status {};
    struct stat null {};
    if (::fstat(stream, &status) != 0) {
        return std::string();
    }
    if (S_ISCHR(status.st_mode) && ::stat("/dev/null", &null) == 0 && status.st_rdev == null.st_rdev) {
        return "null";
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

int RunWithSmallFileSystem(const std::wstring& directory, std::size_t bytes, const std::function<int()>& body)
{
    constexpr int kRefused = 124;
    const std::string native = os::ToUtf8(directory);
    const std::string size = "size=" + std::to_string(bytes);
    const int code = RunInChildProcess([&]() -> int {
        // Private from the root down, so that the mount below propagates nowhere.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", native.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) {
            return kRefused;
        }
        return body();
    });
    return code == kRefused ? kNoSmallFileSystem : code;
}

bool MakeFifo(const std::wstring& path)
{
    return ::mkfifo(os::ToUtf8(path).c_str(), 0644) == 0;
}

bool PermissionsDoNotApply()
{
    return ::geteuid() == 0;
}

bool FillFileSystem(const std::wstring& file)
{
    const int fd = ::open(os::ToUtf8(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // Whole pages while they can be had, then single bytes into the last one's rest.
    static const char zeros[4096] = {};
    int code = 0;
    for (std::size_t chunk : {sizeof zeros, std::size_t{1}}) {
        for (;;) {
            const ssize_t n = ::write(fd, zeros, chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                code = errno;
                break;
            }
        }
    }
    ::close(fd);
    return code == ENOSPC;
}

bool GiveToAnotherUser(const std::wstring& path)
{
    constexpr uid_t kNobody = 65534;
    return ::geteuid() == 0 && ::lchown(os::ToUtf8(path).c_str(), kNobody, kNobody) == 0;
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
    // In a group of its own, so that it ends with the test process if that dies first (Linux).
    os::StartOptions start;
    start.ownGroup = true;
    m_child = os::StartBody(
        [&native]() -> int {
            // Only what is safe after a fork (no return, whose flush is not): the directory
            // opened, every other descriptor closed, then waiting for the end.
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
        },
        start);
    if (!m_child) {
        return;
    }
    const std::string fds = "/proc/" + std::to_string(os::ProcessId(m_child)) + "/fd";
    m_listing = os::FromUtf8(fds);
    // The list is there as soon as the child is; its one entry once the child has opened the
    // directory and closed the rest. (A wait for a state of the child, not a timing.)
    for (;;) {
        DIR* list = ::opendir(fds.c_str());
        int entries = 0;
        bool directoryHeld = false;
        if (list != nullptr) {
            while (const dirent* entry = ::readdir(list)) {
                if (entry->d_name[0] == '.') {
                    continue;
                }
                ++entries;
                struct stat target {};
                const std::string link = fds + "/" + entry->d_name;
                directoryHeld = directoryHeld || (::stat(link.c_str(), &target) == 0 && S_ISDIR(target.st_mode));
            }
            ::closedir(list);
        }
        if (entries == 1 && directoryHeld) {
            break;
        }
        if (list == nullptr || os::WaitProcess(m_child, 0)) {
            End();  // the child is gone: nothing to offer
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
    os::KillProcess(m_child);
    os::WaitProcess(m_child);
}

}  // namespace zant::test
