// Child processes with a private channel to their parent, the last words of a dying process, the
// redirection of standard output and the program's arguments: what zant-addin's stand-in host needs
// to survive add-in code that ends, crashes or hangs the process, and to read its command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zant::os {

/// One end of a channel: a file descriptor (POSIX) or a handle (Windows); kNoChannel for none.
using ChannelEnd = std::intptr_t;
constexpr ChannelEnd kNoChannel = -1;

/// An anonymous pipe from a child process to its parent: nothing in the file system that another
/// process could replace or read, and no end that a child inherits unless it is handed to it.
struct Channel {
    ChannelEnd read = kNoChannel;
    ChannelEnd write = kNoChannel;
};

/// Opens a channel; false when the system refused.
bool OpenChannel(Channel& channel);

/// A channel end as the number a child's command line carries (Windows), and back: kNoChannel
/// for a text that is not such a number.
std::wstring ChannelEndText(ChannelEnd end);
ChannelEnd ChannelEndFromText(const std::wstring& text);

/// Writes all of `size` bytes (a partial write goes on); false on an error (the reader is gone).
bool WriteChannel(ChannelEnd end, const char* bytes, std::size_t size) noexcept;

/// What a read of a channel found.
enum class ChannelRead {
    Data,     // bytes were appended
    Nothing,  // none came within the wait
    Closed,   // every writer is gone and everything written was read (or the end is broken)
};

/// Waits up to `waitMs` milliseconds for bytes and appends those that are there to `bytes`.
ChannelRead ReadChannel(ChannelEnd end, std::string& bytes, int waitMs);

void CloseChannel(ChannelEnd end) noexcept;

/// A started child process; false when none could be started.
struct ChildProcess {
    std::intptr_t process = 0;  // POSIX: its process id, also the id of its process group;
                                // Windows: its process handle
    std::intptr_t group = 0;    // Windows: the job that holds it and whatever it starts (0: none)
    explicit operator bool() const noexcept { return process != 0; }
};

/// How a child process ended.
struct ChildEnd {
    bool signalled = false;  // POSIX: killed by the signal `code`
    int code = 0;            // the exit status, the signal number, or (Windows) the exception code
};

/// Starts a child process that holds the write end of `channel` (closed here once the child has
/// it): POSIX forks, and the child, in a process group of its own (killed with its parent's
/// thread on Linux), runs `body` and ends with its result without running the parent's exit
/// handlers; Windows cannot fork, so it starts the program `executable` (the caller's own
/// program, for the same work) with `arguments`, which carry ChannelEndText(channel.write), in a
/// job of its own that ends with this process, and `body` is not called. With `outputToError`
/// the child's standard output is this process's standard error from its start, so that nothing
/// it (or anything it starts) prints reaches this process's standard output. A false result when
/// it could not be started (the channel's write end is closed all the same).
ChildProcess StartChildProcess(const std::function<int()>& body, const std::wstring& executable,
                               const std::vector<std::wstring>& arguments, Channel& channel, bool outputToError);

/// Whether the child has ended, without waiting; true once, with `end` filled in. What is left of
/// its process group (or job) is ended then too, and `child` is freed.
bool ChildHasEnded(ChildProcess& child, ChildEnd& end);

/// Kills the child and everything in its process group (or job) at once: SIGKILL on POSIX,
/// TerminateJobObject with exit code 137 on Windows. ChildHasEnded still reports the end.
void StopChildProcess(const ChildProcess& child) noexcept;

/// Until called again with null: when this process gets SIGTERM, SIGINT or SIGHUP, `child`'s
/// process group is killed first, then the signal does what it did before (a signal that was
/// ignored stays ignored and kills nothing). Windows needs nothing: the job dies with this process.
void StopChildOnTermination(const ChildProcess* child);

/// Calls `lastWords` (with a description of the fault) when the process is about to die of a
/// fault (POSIX: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT; Windows: an unhandled exception), then
/// lets it die as it would have. The call runs in a process that is already broken: it is bounded
/// by a five-second alarm on POSIX.
void SetLastWordsOnFault(void (*lastWords)(const char* fault));

/// Whether the module file at `path` is mapped into this process (loaded and not yet freed),
/// without loading it.
bool IsModuleMapped(const std::wstring& path);

/// Points standard output (descriptor 1) at standard error until RestoreStandardOutput; the value
/// to give it back. Buffers are flushed first.
int RedirectStandardOutputToError();
void RestoreStandardOutput(int saved);

/// This process's id.
unsigned long CurrentProcessId() noexcept;

/// The program's arguments (without the program's name) as UTF-8: POSIX gives them as they are;
/// Windows reads the command line as UTF-16, so that no argument passes through the ANSI code
/// page (where "é" or "插件" do not survive).
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace zant::os
