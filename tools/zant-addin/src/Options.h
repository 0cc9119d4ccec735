// The command line of zant-addin: a subcommand, its directories and its options.
#pragma once

#include <string>
#include <vector>

namespace zant::tool {

/// The tool's commands, one per row of CommandTable.inc; None stands for the tool as a whole.
enum class Command {
    None,
#define ZANT_TOOL_COMMAND(enumerator, name, arguments, summary, usage, run) enumerator,
#include "CommandTable.inc"
};

struct Options {
    Command command = Command::None;
    std::vector<std::wstring> directories;  // none: the manager's configuration directories (journal: its file;
                                            // cache: the action, then the file)
    std::wstring configDirectory;           // replaces "plugin_config" when set
    std::vector<std::wstring> externals;    // external configuration directories to add
    std::wstring hostDirectory;             // the host's executable directory; empty: the tool's own
    std::wstring hostExecutable;            // the host's executable; empty: the tool's own
    bool json = false;
    bool help = false;
    bool version = false;
    std::string format = "dot";  // graph: dot or mermaid
    bool profile = false;        // run
    bool unload = false;         // run
    std::vector<std::wstring> noload;  // run: ids the manager passes over (its disabled list)
    std::vector<std::wstring> load;    // run: on-demand add-ins to load after the batch, in order
    std::wstring journal;              // run: a crash guard journal to read (never changed); empty: none
    std::wstring recordJournal;        // run: the run's own crash guard journal; empty: no guard
    bool clear = false;                // journal: clear the journal after reading it
    std::wstring cache;                // list, check, run: the descriptor cache to use as a host does; empty: none
    double timeoutSeconds = 60;  // run: the longest the child may go without progress; 0: no limit
    bool inProcess = false;      // run: load in this process instead of a child (the child's own run)
    std::wstring reportHandle;   // run: the channel end a child process streams to (internal, Windows)
};

/// Reads the arguments (without the program name) with getopt_long: options before or after the
/// directories, "--opt=value" or "--opt value", "--" before directories that start with '-'.
/// False with `error` set when they cannot be understood.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

/// The usage text of one subcommand, or of the tool for Command::None.
std::string Usage(Command command);

/// "zant-addin <version>".
std::string VersionText();

/// The exit statuses, the same for every subcommand.
enum ExitStatus { kExitClean = 0, kExitProblems = 1, kExitUsage = 2 };

}  // namespace zant::tool
