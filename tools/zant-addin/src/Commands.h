// The subcommands of zant-addin, each in its own file, and the table of them that the entry
// dispatches with and the help lists.
#pragma once

#include "Directories.h"
#include "Json.h"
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
    std::ostream& err;  // what keeps the command from reporting at all
    AddinManager& manager;
    DirectoriesInUse directories;
};

// Each command's help (its text in Options.cpp) and its run (in the command's own file).
#define ZANT_TOOL_COMMAND(enumerator, name, arguments, summary, usage, run) \
    std::string usage();                                                    \
    int run(Context& context);
#include "CommandTable.inc"

/// One command of the tool: a row of CommandTable.inc.
struct CommandRow {
    Command command;
    const char* name;       // what the command line calls it
    const char* arguments;  // as the tool's list of commands shows them
    const char* summary;    // its line in the tool's list of commands
    std::string (*usage)();
    int (*run)(Context& context);
};

/// Every command, in the order of the table (and of the tool's help).
const std::vector<CommandRow>& AllCommands();

/// The command that the command line calls `name`, or null.
const CommandRow* FindCommand(const std::string& name);

/// The row of `command`, which is not Command::None.
const CommandRow& RowOf(Command command);

/// Opens the JSON report of `command` with the members every report starts with: the schema's
/// "version" and the "command".
JsonWriter& BeginJsonReport(JsonWriter& json, Command command);

}  // namespace zant::tool
