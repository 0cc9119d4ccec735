// POSIX backend of what this process asks about and does to itself: last words, whether a module
// is mapped, output redirection, its id and its arguments (Linux).
#include "zant/os/Process.h"

#include "zant/os/OsLayer.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zant::os {
namespace {

void (*g_lastWords)(const char*) = nullptr;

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
