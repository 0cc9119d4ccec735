// The whole of zant-addin as one call, for its main() and for tests that run it in their process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zant::tool {

/// Reads the arguments (without the program name), runs the subcommand on the process's manager,
/// writes the report to `out`, and usage errors and what keeps a command from reporting at all
/// (run's child that cannot be started) to `err`; the exit status (0 clean, 1 problems, 2 usage).
/// `run`'s child process reports to this process, which alone writes to `out`.
int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace zant::tool
