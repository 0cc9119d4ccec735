// POSIX backend of the tests' OS probe (Linux: /proc, the dynamic loader, glibc's heap).
#include "zant/test/OsProbe.h"

#include "zant/os/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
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

}  // namespace zant::test
