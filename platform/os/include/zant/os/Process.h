// Child processes, the last words of a dying process, the redirection of standard output and the
// program's arguments: what zant-addin's stand-in host needs to survive add-in code that ends or
// crashes the process, and to read its command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zant::os {

/// A started child process; 0 when none could be started.
using ChildProcess = std::intptr_t;

/// How a child process ended.
struct ChildEnd {
    bool signalled = false;  // POSIX: killed by the signal `code`
    int code = 0;            // the exit status, the signal number, or (Windows) the exception code
};

/// Starts a child process. POSIX forks, and the child runs `body` and ends with its result
/// without running the parent's exit handlers; Windows cannot fork, so it starts the program
/// `executable` (the caller's own program, for the same work) with `arguments`, and `body` is not
/// called. 0 when it could not be started.
ChildProcess StartChildProcess(const std::function<int()>& body, const std::wstring& executable,
                               const std::vector<std::wstring>& arguments);

/// Whether the child has ended, without waiting; true once, with `end` filled in.
bool ChildHasEnded(ChildProcess child, ChildEnd& end);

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

/// The directory for temporary files, with its trailing separator.
std::wstring TemporaryDirectory();

/// This process's id.
unsigned long CurrentProcessId() noexcept;

/// The program's arguments (without the program's name) as UTF-8: POSIX gives them as they are;
/// Windows reads the command line as UTF-16, so that no argument passes through the ANSI code
/// page (where "é" or "插件" do not survive).
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace zant::os
