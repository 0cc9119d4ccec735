// The subcommands of zant-addin, each in its own file, and the entry that dispatches to them.
#pragma once

#include "Directories.h"
#include "Options.h"

#include "zant/addin/AddinManager.h"
#include "zant/tool/ZantAddinTool.h"

#include <ostream>
#include <string>
#include <vector>

namespace zant::tool {

struct Context {
    const Options& options;
    std::ostream& out;  // the command's report (flushed line by line where events are printed)
    AddinManager& manager;
    DirectoriesInUse directories;
};

int ListCommand(Context& context);
int CheckCommand(Context& context);
int GraphCommand(Context& context);
int RunCommand(Context& context);
int JournalCommand(Context& context);


}  // namespace zant::tool
