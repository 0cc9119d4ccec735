// Child processes: starting one (a program, or on POSIX a forked copy running a body), its
// standard streams and a private channel to it, waiting for it with a time limit, killing it or
// its group, and how it ended. The one way the tool and the tests start and watch a process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

/// A channel end as the number a child's command line carries, and back: kNoChannel for a text
/// that is not such a number (digits only, at most the largest int).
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

/// A started child process, until WaitProcess has seen it end; false when none was started.
struct ChildProcess {
    std::intptr_t process = 0;  // POSIX: its process id; Windows: its process handle
    std::intptr_t group = 0;    // POSIX: its process group's id (its own id), Windows: its job; 0: none
    explicit operator bool() const noexcept { return process != 0; }
};

/// How a child process ended: the same type on every system.
struct ProcessEnd {
    enum class Way {
        Exited,     // it ended itself (or was ended on Windows) with the exit status `code`
        Signalled,  // POSIX: it was killed by the signal `code`
        Exception,  // Windows: it died of the unhandled exception `code` (0xC0000005, ...)
        Unknown,    // it could not be waited for; `code` is -1
    };
    Way way = Way::Unknown;
    int code = -1;

    /// As a shell reports it: the exit status, 128 + the signal (137 for SIGKILL, 134 for
    /// abort() on POSIX; Windows gives 3 for abort()), the exception code as the system's exit
    /// code, -1 when unknown.
    int Status() const noexcept;

    bool operator==(const ProcessEnd& other) const noexcept { return way == other.way && code == other.code; }
};

/// Where a child's standard stream goes.
enum class StreamTo {
    Inherit,        // this process's own stream
    Null,           // nowhere (the null device)
    StandardError,  // output only: this process's standard error
};

/// How a child is started. The defaults start it as a shell would: inheriting the environment
/// and the standard streams, in this process's group (or job), with nothing else handed over.
struct StartOptions {
    StreamTo input = StreamTo::Inherit;   // Inherit or Null
    StreamTo output = StreamTo::Inherit;  // Inherit, Null or StandardError
    StreamTo error = StreamTo::Inherit;   // Inherit or Null
    /// A channel whose write end the child gets (on Windows its number is for the program's
    /// command line: ChannelEndText); the write end is closed here once the child has it, even
    /// when it could not be started, and set to kNoChannel. The read end stays here alone.
    Channel* channel = nullptr;
    /// A process group (POSIX) or job (Windows) of its own: KillProcess ends everything in it,
    /// and WaitProcess ends what is left of it. Windows: the job ends when this process ends,
    /// however it ends. Linux: a forked body also gets SIGKILL when the thread that started it
    /// ends (with this process); POSIX: KillOnTermination takes the group along on SIGTERM,
    /// SIGINT and SIGHUP.
    bool ownGroup = false;
};

/// Starts `program` with `arguments` (not including the program itself): its command line is
/// UTF-16 on Windows (each argument quoted so that the C run time and CommandLineToArgvW read it
/// back unchanged), UTF-8 on POSIX. False when it could not be started.
ChildProcess StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                          const StartOptions& options = {});

/// Whether StartBody can run a body in a copy of this process: POSIX forks; Windows cannot.
bool CanStartBody() noexcept;

/// Runs `body` in a copy of this process as it is now (POSIX: fork), which ends with `body`'s
/// result, its buffers flushed and without running this process's exit handlers. Buffers are
/// flushed here first, so that nothing buffered is written twice. The copy holds only the thread
/// that called, so `body` must not wait for what another thread held at the fork. False where
/// CanStartBody is false, or when the system refused.
ChildProcess StartBody(const std::function<int()>& body, const StartOptions& options = {});

/// StartBody where the system can copy this process, else StartProgram of `program` (this
/// program, which the `arguments` then tell to do the same work as `body`).
ChildProcess StartBodyOrProgram(const std::function<int()>& body, const std::wstring& program,
                                const std::vector<std::wstring>& arguments, const StartOptions& options = {});

/// The child's process id (for what tests ask the system about it); 0 for no child.
unsigned long ProcessId(const ChildProcess& child) noexcept;

/// For WaitProcess: no time limit.
constexpr int kNoTimeLimit = -1;

/// Waits up to `waitMs` milliseconds (kNoTimeLimit: as long as it takes; 0: only looks) for the
/// child to end. Once it has: how it ended (Unknown for no child, or when it cannot be waited
/// for), what is left of its group or job is killed, and `child` is freed and false. Nothing
/// while it runs on.
std::optional<ProcessEnd> WaitProcess(ChildProcess& child, int waitMs = kNoTimeLimit);

/// Kills the child at once, without letting it run any code of its own, and everything in its
/// group or job when it has one: SIGKILL on POSIX; TerminateProcess or TerminateJobObject with
/// exit status 137 on Windows, as a shell reports a SIGKILL. WaitProcess still reports the end.
void KillProcess(const ChildProcess& child) noexcept;

/// Until called again with null: when this process gets SIGTERM, SIGINT or SIGHUP, `child`'s
/// group (or the child, without one) is killed first, then the signal does what it did before
/// (a signal that was ignored stays ignored and kills nothing). Windows needs nothing: a job
/// dies with this process.
void KillOnTermination(const ChildProcess* child);

/// Ends the process `id` (not necessarily a child) from outside: POSIX sends it `signal`
/// (SIGKILL, SIGTERM, ...); Windows has no signals and terminates it with exit status 128 +
/// `signal`. False when it cannot.
bool StopProcess(unsigned long id, int signal);

/// Whether the process `id` still runs (one that has ended and waits to be reaped does not).
bool ProcessIsRunning(unsigned long id);

}  // namespace zant::os
