// The command line of zant-addin.
#include "Options.h"

#include "zant/platform/StringUtil.h"

namespace zant::tool {
namespace {

// Translates the command line into an Options value and supplies the help text for each command.
// ParseOptions takes the first argument as the command and walks the rest once, and the command
// decides which special options are accepted. The constants here are shared pieces that Usage
// joins with each command's own text. An option must therefore be changed in two places, the
// parser and the help text.
const char kCommonOptions[] =
    "  --config DIR     the configuration directory (default: plugin_config, beside the executable)\n"
    "  --external DIR   add an external configuration directory (repeatable)\n"
    "  --host-dir DIR   the directory of the host's executable (default: the tool's own). The manager\n"
    "                   resolves module paths and the configuration directory against it first\n"
    "  --json           machine-readable output (one JSON document on standard output)\n"
    "  --help           this text\n";

// Used by check and by the general text; list, graph and run spell out their own meaning of 0 and
// 1.
const char kExitStatuses[] =
    "\nExit status: 0 clean, 1 something is wrong (see the output), 2 the command line is not understood.\n";

// Joined into the help of list, check and graph. The run command takes a single directory and
// describes its defaults itself.
const char kDirectories[] =
    "Without DIR, the configuration directory and the external configuration directories are read.\n";

}  // namespace

// Returns the help of one command, or the general text for Command::None.
std::string Usage(Command command)
{
    switch (command) {
    case Command::List:
        // The explicit std::string makes the + below work, since two character arrays cannot be
        // added. The literals that follow one another are joined by the compiler before that.
        return std::string("usage: zant-addin list [DIR...] [options]\n"
                           "Lists the add-ins that the descriptors under the directories describe: id, name,\n"
                           "company, intrinsic, start-up, dependencies, module (relative to the executable's\n"
                           "directory) and a status (ok, module missing, duplicate id, unreadable descriptor).\n"
                           "Nothing is loaded.\n") +
               kDirectories + "\n" + kCommonOptions +
               "\nExit status: 0 every descriptor is ok, 1 some descriptor is not, 2 usage error.\n";
    case Command::Check:
        return std::string("usage: zant-addin check [DIR...] [options]\n"
                           "Validates descriptors, modules and the dependency graph without running add-in code:\n"
                           "every warning discovery gives (with the XML parser's reason, line and column for a\n"
                           "descriptor that does not parse), dependencies that are not registered, every\n"
                           "dependency cycle, and for each module whether it exports InitializeAddin and\n"
                           "UnInitializeAddin and which of the libraries it needs cannot be found.\n") +
               kDirectories + "\n" + kCommonOptions + kExitStatuses;
    case Command::Graph:
        return std::string("usage: zant-addin graph [DIR...] [--format dot|mermaid] [options]\n"
                           "Prints the dependency graph: intrinsic add-ins as boxes, start-up add-ins bold,\n"
                           "dependencies that are not registered dashed and red, the edges of cycles red.\n") +
               kDirectories + "\n  --format F       dot (the default) or mermaid\n" + kCommonOptions +
               "\nExit status: 0 no cycle and no missing dependency, 1 otherwise, 2 usage error.\n";
    case Command::Run:
        return std::string("usage: zant-addin run [DIR] [--profile] [--unload] [options]\n"
                           "Does a host's start-up: LoadAddins on the one directory (default: the configuration\n"
                           "directory, beside the executable; then the external directories, if any, as one\n"
                           "batch), printing each event as it happens and every warning, then a table of what\n"
                           "is loaded and what is not, each failure with its chain of causes.\n"
                           "\n"
                           "  --profile        add each add-in's own load time (without its dependencies) and the\n"
                           "                   total, slowest first. Times run from one announcement of the\n"
                           "                   manager (event or warning) to the next.\n"
                           "  --unload         then uninitialise and unload every loaded add-in that may be\n"
                           "                   unloaded, dependants before dependencies\n") +
               kCommonOptions +
               "\nExit status: 0 every intrinsic and start-up add-in loaded (and, with --unload, every\n"
               "unload succeeded), 1 otherwise, 2 usage error.\n";
    // Leaves the switch for the general text below, which a value outside the enumerators would
    // reach as well.
    case Command::None:
        break;
    }
    return "usage: zant-addin <command> [arguments] [options]\n"
           "Inspects and loads add-ins through the add-in manager.\n"
           "\n"
           "Commands:\n"
           "  list [DIR...]    the add-ins the descriptors describe, as a table; nothing is loaded\n"
           "  check [DIR...]   validate descriptors, modules and dependencies without running add-in code\n"
           "  graph [DIR...]   the dependency graph in dot or mermaid\n"
           "  run [DIR]        load the add-ins as a host does and explain what happened\n"
           "\n"
           "zant-addin <command> --help describes each command.\n" +
           std::string(kExitStatuses);
}

// Returns false with a message in error when the line is not understood; options may then be
// partly filled and should not be used. On success error is left as it was.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    // Starting from defaults keeps directories and flags of an earlier parse out of this one.
    options = Options();
    if (arguments.empty()) {
        error = "no command given";
        return false;
    }
    const std::string& name = arguments.front();
    // Help in place of a command ends the parse at once: later arguments are not examined, and the
    // command stays as Options() sets it.
    if (name == "--help" || name == "-h" || name == "help") {
        options.help = true;
        return true;
    }
    if (name == "list") {
        options.command = Command::List;
    } else if (name == "check") {
        options.command = Command::Check;
    } else if (name == "graph") {
        options.command = Command::Graph;
    } else if (name == "run") {
        options.command = Command::Run;
    } else {
        error = "unknown command " + name;
        return false;
    }
    // Starts at 1 because the command name has been used already.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the argument after the option and moves i onto it, so that the loop does not read
        // it again. With list --config cfg dir, i goes from 1 to 2 for cfg, and the next round
        // looks at dir. The value is not inspected, so --config --json takes "--json" as the
        // directory. The reference argument still names the option, which is what the message
        // needs.
        auto value = [&](std::string& text) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return false;
            }
            text = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--help" || argument == "-h") {
            // Parsing goes on after this, so a later mistake still makes the whole line fail even
            // though help was asked for.
            options.help = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--config") {
            if (!value(text)) return false;
            // A repeated --config or --host-dir replaces the earlier value, whereas each
            // --external adds to the list.
            options.configDirectory = StringUtil::ToWString(text);
        } else if (argument == "--host-dir") {
            if (!value(text)) return false;
            options.hostDirectory = StringUtil::ToWString(text);
        } else if (argument == "--external") {
            if (!value(text)) return false;
            options.externals.push_back(StringUtil::ToWString(text));
        } else if (argument == "--format" && options.command == Command::Graph) {
            // With another command the condition fails and --format ends as an unknown option. The
            // value is checked here because the graph command treats whatever is not dot as
            // mermaid.
            if (!value(options.format)) return false;
            if (options.format != "dot" && options.format != "mermaid") {
                error = "unknown graph format " + options.format + " (dot or mermaid)";
                return false;
            }
        } else if (argument == "--profile" && options.command == Command::Run) {
            options.profile = true;
        } else if (argument == "--unload" && options.command == Command::Run) {
            options.unload = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // This branch must come after the known options. It also catches options that belong
            // to another command, so list --unload gives "unknown option --unload for list". A
            // single "-" is too short for the test and is taken as a directory.
            error = "unknown option " + argument + " for " + name;
            return false;
        } else {
            options.directories.push_back(StringUtil::ToWString(argument));
        }
    }
    // Tested after the loop because directories and options may be mixed, so their number is known
    // just at the end. The other commands accept several.
    if (options.command == Command::Run && options.directories.size() > 1) {
        error = "run takes one directory";
        return false;
    }
    return true;
}

}  // namespace zant::tool
