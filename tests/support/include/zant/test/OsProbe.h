// What tests ask the operating system beyond the shipped OS layer: counts, a removal, a body run
// in a copy of the test's process, small file systems, files of another user, threads, and a
// process that holds a directory open. (Child processes themselves: zant/os/ChildProcess.h.)
#pragma once

#include "zant/os/ChildProcess.h"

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

/// The name of an environment variable as the process's environment spells it (on Windows,
/// where names ignore letter case, the spelling the variable was set with); empty when the
/// variable does not exist. Tells a variable that is absent from one that is set and empty.
std::wstring EnvironmentVariableSpelling(const std::wstring& name);

/// The bytes the process's heap has handed out and not taken back; 0 when the C library cannot
/// say. For checks that memory stays bounded.
std::size_t HeapInUse() noexcept;

/// The file name (no directory) of the module that holds `address`: the executable or a shared
/// library or DLL; empty when the system cannot say.
std::wstring ModuleFileNameOf(const void* address);

/// Runs `body` in a child process, a copy of this one as it is now (a fresh manager when this
/// process has not touched it: os::StartBody), and gives the number the child's body returned
/// (0..125; 126 for an exception that escaped it), or -1 when the child ended otherwise (a
/// signal: std::terminate aborts). -2 where the system has no such copies (Windows).
int RunInChildProcess(const std::function<int()>& body);

/// Keeps this process from writing a core file when it dies of a signal (POSIX: a core size limit
/// of 0), for programs whose deaths are the point. Nothing where there are no core files.
void TurnOffCoreFiles() noexcept;

/// What this process's standard stream `stream` (0 input, 1 output, 2 error) is, as a text that
/// two streams on one file, pipe or device share: "null" for the null device; empty where the
/// system cannot say (Windows: for a pipe). For checks of where a child's streams were sent.
std::string StreamIdentity(int stream);

/// What RunWithSmallFileSystem gives when the system refuses a mount namespace or the mount.
inline constexpr int kNoSmallFileSystem = -3;

/// RunInChildProcess, the child first taking a mount namespace of its own in which `directory`
/// (which must exist) is a new tmpfs of `bytes` bytes: what the body and the processes it starts
/// write there nobody else sees, and it is gone when the child ends. `body` gives 0..123.
/// kNoSmallFileSystem where the system refuses (it takes root, or CAP_SYS_ADMIN), -2 on Windows.
int RunWithSmallFileSystem(const std::wstring& directory, std::size_t bytes, const std::function<int()>& body);

/// Writes `file` until its file system is full to the last byte; false when it could not be
/// created or something other than a full file system stopped it.
bool FillFileSystem(const std::wstring& file);

/// Makes a FIFO at `path`; false where it cannot (Windows has none).
bool MakeFifo(const std::wstring& path);

/// Whether this process runs with the rights that permissions do not stop (root on POSIX); such a
/// process reads and writes files whatever their modes say. False on Windows.
bool PermissionsDoNotApply();

/// Gives the file or directory itself (a link is not followed) to another user, "nobody";
/// false where this process may not (not root) or cannot (Windows).
bool GiveToAnotherUser(const std::wstring& path);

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
    os::ChildProcess m_child;
    std::wstring m_listing;
};

}  // namespace zant::test
