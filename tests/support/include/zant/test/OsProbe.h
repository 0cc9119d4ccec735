// What tests ask the operating system beyond the shipped OS layer: counts, a removal, child
// processes and threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zant::test {

/// How many handles the process holds open now (file descriptors on POSIX, kernel handles on
/// Windows); 0 when the system cannot say. For checks that nothing leaks.
std::size_t CountOpenHandles() noexcept;

/// How many distinct modules (the executable and every shared library or DLL) are mapped into
/// the process now; 0 when the system cannot say. For checks that unloading really unloads.
std::size_t CountLoadedModules() noexcept;

/// Removes an environment variable of this process; false when the system refused. (The
/// manager only ever sets variables; tests remove one to see a variable that does not exist.)
bool RemoveEnvironmentVariable(const std::wstring& name);

/// The bytes the process's heap has handed out and not taken back; 0 when the C library cannot
/// say. For checks that memory stays bounded.
std::size_t HeapInUse() noexcept;

/// The file name (no directory) of the module that holds `address`: the executable or a shared
/// library or DLL; empty when the system cannot say.
std::wstring ModuleFileNameOf(const void* address);

/// Runs `body` in a child process, a copy of this one as it is now (a fresh manager when this
/// process has not touched it), and gives the number the child's body returned (0..125), or -1
/// when the child ended otherwise (a signal: std::terminate aborts). -2 where the system has no
/// such copies (Windows).
int RunInChildProcess(const std::function<int()>& body);

/// Runs `body` on a thread of its own and waits for it to end; true when the thread ended
/// through ExitThisThread (its stack unwound by the system) rather than by `body` returning.
/// Only where threads end that way (POSIX threads with glibc); elsewhere it runs nothing and
/// gives false.
bool RunOnThreadThatMayExit(const std::function<void()>& body);

/// Ends the calling thread at once, unwinding its stack as the system does (pthread_exit). For
/// a thread of RunOnThreadThatMayExit.
[[noreturn]] void ExitThisThread();

/// A child process that holds one directory open and nothing else, so that a listing can fail
/// after it was opened: on Linux, Listing() names the child's list of open descriptors
/// (/proc/<pid>/fd), whose one entry is a link to the directory held; once End() has ended the
/// child and waited for it, reading an open listing of it on fails (ENOENT), though it opened.
/// Where there is no such list, Listing() is empty.
class DirectoryHolder {
public:
    explicit DirectoryHolder(const std::wstring& directory);
    ~DirectoryHolder();
    DirectoryHolder(const DirectoryHolder&) = delete;
    DirectoryHolder& operator=(const DirectoryHolder&) = delete;

    const std::wstring& Listing() const { return m_listing; }
    /// Ends the child (SIGKILL) and waits for it; the second call does nothing.
    void End() noexcept;

private:
    long m_child = -1;
    std::wstring m_listing;
};

}  // namespace zant::test
