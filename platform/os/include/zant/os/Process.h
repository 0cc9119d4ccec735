// This process: the last words of a dying process, whether a module is mapped, the redirection of
// standard output, its id and its arguments: what zant-addin's stand-in host needs to survive
// add-in code that ends, crashes or hangs the process, and what every program needs to read its
// command line. (Other processes: zant/os/ChildProcess.h.)
#pragma once

#include <string>
#include <vector>

namespace zant::os {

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
