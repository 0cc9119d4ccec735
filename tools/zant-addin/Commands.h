// The subcommands of zant-addin, each in its own file, and the entry that dispatches to them.
#pragma once

#include "Directories.h"
#include "Options.h"

#include "zant/addin/AddinManager.h"

#include <ostream>
#include <string>
#include <vector>

namespace zant::tool {

struct Context {
    const Options& options;
    std::ostream& out;  // the command's report (flushed line by line where events are printed)
    AddinManager& manager;
    DirectoriesInUse directories;
    /// Whether `out` is this process's standard output, which a forked child shares: it then
    /// writes its report there itself, in order with what add-in code prints.
    bool outIsStandardOutput = false;
};

int ListCommand(Context& context);
int CheckCommand(Context& context);
int GraphCommand(Context& context);
int RunCommand(Context& context);

/// The whole tool: reads the arguments (without the program name), runs the subcommand on the
/// process's manager, writes to `out` and usage errors to `err`; the exit status.
int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
            bool outIsStandardOutput = false);

}  // namespace zant::tool
