// Starting, killing and waiting for a child process: what the crash-guard tests need to end a
// host at a chosen moment. Not part of the libraries (the tests' own object library).
#pragma once

#include <string>
#include <vector>

namespace zant::os {

/// A started child process; null when none could be started.
using ProcessHandle = void*;

/// Starts `program` with `arguments` (not including the program itself), inheriting the
/// environment and the standard streams. Null on failure.
ProcessHandle StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments);

/// The process's id (for what the tests ask the system about it).
unsigned long ProcessId(ProcessHandle process) noexcept;

/// Ends the process at once, without letting it run any code of its own: SIGKILL on POSIX,
/// TerminateProcess on Windows (exit code 137, like a shell reports a SIGKILL).
void KillProcess(ProcessHandle process) noexcept;

/// Waits for the process to end and frees the handle: its exit code, or on POSIX 128 + the
/// signal that ended it (134 for abort(); Windows gives 3 for abort()). -1 when waiting failed.
int WaitProcess(ProcessHandle process) noexcept;

}  // namespace zant::os
