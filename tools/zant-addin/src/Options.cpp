// The command line of zant-addin.
#include "Options.h"

#include "Commands.h"

#include "zant/platform/StringUtil.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zant::tool {
namespace {

// Shared by the help of list, check, graph and run. The help of journal and cache spells out its
// own shorter list instead, so an option added to the common part of LongOptions needs its text
// here.
const char kCommonOptions[] =
    "  --config DIR     the configuration directory (default: plugin_config, in the host directory)\n"
    "  --external DIR   add an external configuration directory (repeatable)\n"
    "  --host FILE      the host's executable: check resolves modules' symbols against the libraries\n"
    "                   it loads (default: the tool's own), and its directory is the host directory\n"
    "                   unless --host-dir names another\n"
    "  --host-dir DIR   the directory of the host's executable (default: that of --host, else the\n"
    "                   tool's own). The manager resolves module paths and the configuration\n"
    "                   directory against it first\n"
    "  --json           machine-readable output: one JSON document on standard output (add-ins'\n"
    "                   own printing goes to standard error), described in zant-addin-json.md of\n"
    "                   the tool's documentation (share/doc/zant-addin/ in the installation)\n"
    "  -h, --help       this text\n"
    "  --version        the tool's version\n"
    "Options may come before or after the directories; --opt=value is --opt value; after --\n"
    "every argument is a directory.\n";

// Closes the help of check and of the tool as a whole. The other commands give the numbers a
// meaning of their own and write their own paragraph. The leading line end sets it apart from
// whatever text comes before it.
const char kExitStatuses[] =
    "\nExit status: 0 clean, 1 something is wrong (see the output) or the output could not be written,\n"
    "2 the command line is not understood.\n";

// For list, check and graph, which take any number of directories. The help of run says this in
// its own words, because it takes one directory at most.
const char kDirectories[] =
    "Without DIR, the configuration directory and the external configuration directories are read.\n";

// Appended by the help of list, check and run, the same three commands for which LongOptions
// registers "cache". The two places have to change together.
const char kCacheOption[] =
    "  --cache FILE     use this descriptor cache as a host that enables it does: descriptors unchanged since\n"
    "                   it was written are taken from it, and it is written anew when what the walk found\n"
    "                   differs (keyed by the host's executable, --host, or the tool's own)\n";

}  // namespace

// The help of "list".
std::string ListUsage()
{
    // The explicit std::string makes the additions below string concatenations: adjacent literals
    // join by themselves, but adding the array kDirectories to a plain literal would not compile.
    return std::string("usage: zant-addin list [DIR...] [options]\n"
                       "Lists the add-ins that the descriptors under the directories describe: id, name,\n"
                       "company, intrinsic, start-up, dependencies, module (relative to the host's\n"
                       "directory) and a status (ok, module missing, duplicate id, unreadable descriptor).\n"
                       "Nothing is loaded.\n") +
           kDirectories + "\n" + kCacheOption + kCommonOptions +
           "\nExit status: 0 every descriptor is ok, 1 some descriptor is not (or the output could not be\n"
           "written), 2 usage error.\n";
}

// The help of "check".
std::string CheckUsage()
{
    // Files and directories are not told apart while parsing: both end up in Options::directories,
    // in the order given, and whoever runs the command has to distinguish them.
    return std::string("usage: zant-addin check [DIR|FILE...] [options]\n"
                       "Validates descriptors (a directory tree, or single .addin files), modules and the\n"
                       "dependency graph without running add-in code:\n"
                       "every warning discovery gives (with the XML parser's reason, line and column for a\n"
                       "descriptor that does not parse), dependencies that are not registered, every\n"
                       "dependency cycle, and for each module whether it exports InitializeAddin and\n"
                       "UnInitializeAddin, which of the libraries it needs cannot be found or used, and\n"
                       "which symbols neither those libraries nor the host's (--host) define. A\n"
                       "LoadAtStartUp or Intrinsic text the manager reads as false although it is neither\n"
                       "empty, \"false\" (any case) nor \"0\" is flagged: only \"true\" (any case) and \"1\"\n"
                       "read as true, so \"yes\" silently means false.\n") +
           kDirectories + "\n" + kCacheOption + kCommonOptions + kExitStatuses;
}

// The help of "graph".
std::string GraphUsage()
{
    // The formats named here are the two that TakeOption accepts, and the default is the initial
    // value of Options::format. There is no cache text, since LongOptions does not register that
    // option for graph.
    return std::string("usage: zant-addin graph [DIR...] [--format dot|mermaid] [options]\n"
                       "Prints the dependency graph: intrinsic add-ins as boxes, start-up add-ins bold,\n"
                       "dependencies that are not registered dashed and red, the edges of cycles red;\n"
                       "every warning discovery gives as a comment before it. A directory that does not\n"
                       "exist or cannot be listed is a problem.\n") +
           kDirectories + "\n  --format F       dot (the default) or mermaid\n" + kCommonOptions +
           "\nExit status: 0 no cycle, no missing dependency and every directory read, 1 otherwise (or\n"
           "the output could not be written), 2 usage error.\n";
}

// The help of "run".
std::string RunUsage()
{
    // --in-process and --report-handle are accepted for run but left out here, because they are
    // meant for the tool's own child process. The default of 60 seconds repeats the initial value
    // of Options::timeoutSeconds, so a change to one needs the other.
    return std::string("usage: zant-addin run [DIR] [--profile] [--unload] [--noload ID] [--load ID]\n"
                       "                      [--journal FILE] [--record-journal FILE] [--timeout SECONDS]\n"
                       "                      [--cache FILE] [options]\n"
                       "Does a host's start-up: LoadAddins on the one directory (default: the configuration\n"
                       "directory, in the host directory; then the external directories, if any, as one\n"
                       "batch), printing \"loading ID (i of N)\" before each add-in is tried (a dependency\n"
                       "loaded on behalf of another indented under it), each event as it happens and every\n"
                       "warning, then a table of what is loaded and what is not, each failure with its chain\n"
                       "of causes. The loading runs in a child process, in a process group of its own,\n"
                       "that reports to the tool through a pipe; the tool alone writes the report. An add-in\n"
                       "that calls exit(), crashes the child or hangs it, or a child killed from outside,\n"
                       "still leaves a report naming the add-in and the step under way. Ended by SIGTERM,\n"
                       "SIGINT or SIGHUP, the tool kills the child's group first. A directory that does\n"
                       "not exist is a problem.\n"
                       "\n"
                       "  --profile        add each add-in's own load time (without its dependencies), as the\n"
                       "                   manager measures it, and the loading's total, slowest first\n"
                       "  --unload         then uninitialise and unload every loaded add-in that may be\n"
                       "                   unloaded, dependants before dependencies (a host's\n"
                       "                   UninitializeAddins calls the entries dependencies first)\n"
                       "  --noload ID      pass over this add-in: neither batch loads it, its dependants are\n"
                       "                   tried as after a dependency that failed (repeatable)\n"
                       "  --load ID        after the batch, load this add-in on demand (repeatable, in order)\n"
                       "  --journal FILE   first report what this crash guard journal (a host's) holds: the\n"
                       "                   add-in and step under way when the last run using it died. It is\n"
                       "                   only read: never taken, locked or changed\n"
                       "  --record-journal FILE\n"
                       "                   enable the crash guard for this run with a journal of its own\n"
                       "                   (created if missing); one that names a run that died is refused\n"
                       "                   (read it with --journal, clear it with zant-addin journal --clear)\n"
                       "  --timeout SECONDS  stop the child when it makes no progress for this long: one\n"
                       "                   add-in's load or unload (or the reading of the descriptors)\n"
                       "                   taking longer hangs; its process group is killed and the add-in\n"
                       "                   named (default 60, 0 for no limit)\n") +
           kCacheOption + kCommonOptions +
           "\nExit status: 0 every intrinsic and start-up add-in not passed over loaded, every --load\n"
           "succeeded (and, with --unload, every unload succeeded), 1 otherwise (also when a\n"
           "journal cannot be read or recorded into, the child did not finish or the output could\n"
           "not be written), 2 usage error.\n";
}

// The help of "journal".
std::string JournalUsage()
{
    // FILE is read as a positional argument and lands in Options::directories[0];
    // ParseCommandArguments insists on exactly one.
    return "usage: zant-addin journal FILE [--clear] [--json]\n"
           "Reports what a crash guard journal holds: the add-in and step under way when the last\n"
           "process using it died, or that it ended cleanly. Reading never changes the journal, and\n"
           "a journal a running host holds can be read (its step under way is then no death).\n"
           "\n"
           "  --clear          then clear it, so that the host's next start learns nothing from it:\n"
           "                   refused while a process holds it, and for a file that is not a journal\n"
           "  --json           machine-readable output: one JSON document, described in zant-addin(1)\n"
           "  -h, --help       this text\n"
           "\nExit status: 0 it names nothing under way (or --clear cleared it), 1 it names a run that\n"
           "died, or cannot be read or cleared, 2 usage error.\n";
}

// The help of "cache".
std::string CacheUsage()
{
    // The action and FILE are both positional arguments: Options::directories[0] holds the action
    // and [1] the file. A further action needs its word here and in the check at the end of
    // ParseCommandArguments.
    return "usage: zant-addin cache show|verify|drop FILE [--json]\n"
           "A descriptor cache that a host enables (AddinManager::EnableDescriptorCache), read without\n"
           "changing it unless dropped:\n"
           "  show FILE        what it holds: its key (the library that wrote it, the host's executable, when\n"
           "                   it was written), each directory walked, each descriptor with its id and its file's\n"
           "                   status then and now: unchanged (a start takes it from the cache), changed or gone\n"
           "                   (a start reads the file again)\n"
           "  verify FILE      reads every descriptor the cache holds from its file and compares: a file whose\n"
           "                   status is unchanged but whose reading differs from the cache's is stale (the cache\n"
           "                   would have misled a start), a file that changed is read again by a start and is\n"
           "                   no fault; descriptors under the directories that the cache does not hold are\n"
           "                   counted\n"
           "  drop FILE        removes it, only when it is a descriptor cache (a damaged one too): the next start\n"
           "                   reads every descriptor and writes it anew\n"
           "\n"
           "  --json           machine-readable output: one JSON document, described in zant-addin(1)\n"
           "  -h, --help       this text\n"
           "\nExit status: 0 the cache was read (show), holds nothing stale (verify) or was removed (drop);\n"
           "1 it cannot be read, is not a cache, holds something stale, or cannot be removed; 2 usage error.\n";
}

namespace {

// The help of the tool as a whole: its commands.
std::string CommandsUsage()
{
    // Built from the command table on each call, so a new row shows up in this list without a
    // change here.
    std::string commands;
    for (const CommandRow& row : AllCommands()) {
        // The summaries start in one column; a command too long for it has its summary below.
        constexpr std::size_t kColumn = 17;
        std::string entry = std::string(row.name) + " " + row.arguments;
        // Every summary starts 19 characters in, counting the two spaces of indentation added
        // below. An entry of 12 characters gets 5 spaces (2 + 12 + 5); one of 17 or more gets a
        // line end and 19 spaces, so that at least one space always separates a command from its
        // summary.
        entry += entry.size() < kColumn ? std::string(kColumn - entry.size(), ' ') : "\n" + std::string(kColumn + 2, ' ');
        commands += "  " + entry + row.summary + "\n";
    }
    return "usage: zant-addin <command> [arguments] [options]\n"
           "Inspects and loads add-ins through the add-in manager.\n"
           "\n"
           "Commands:\n" +
           commands +
           "\n"
           "zant-addin help <command> (or zant-addin <command> --help) describes each command;\n"
           "zant-addin --version gives the version. The manual: man zant-addin.\n" +
           std::string(kExitStatuses);
}

}  // namespace

// None has no row in the command table, so it must be answered before RowOf is asked. Every other
// command brings its help text along as the callable in its row.
std::string Usage(Command command)
{
    return command == Command::None ? CommandsUsage() : RowOf(command).usage();
}

std::string VersionText()
{
    return std::string("zant-addin ") + ZANT_ADDIN_VERSION + "\n";
}

namespace {

// Long options without a short form carry codes past the range of characters.
enum OptionCode {
    // The same code as the short option's letter, so -h and --help arrive in one case of
    // TakeOption.
    kHelp = 'h',
    // The first value no unsigned char can have. The codes after it count up from here (kConfig is
    // 257), so none can be mistaken for a letter, or for the ':' and '?' with which getopt_long
    // reports errors.
    kJson = 256,
    kConfig,
    kExternal,
    kHostDir,
    kHost,
    kVersion,
    kFormat,
    kProfile,
    kUnload,
    kInProcess,
    kReportHandle,
    kNoLoad,
    kLoad,
    kJournal,
    kTimeout,
    kRecordJournal,
    kClear,
    kCache,
};

// The table depends on the command, so an option of another command is refused as unknown: "list
// --profile" fails with "unknown option --profile for list". It also decides which abbreviations
// work, since getopt_long takes any unambiguous prefix: --j means --json for list, but is
// ambiguous for run, which has --journal too.
std::vector<option> LongOptions(Command command)
{
    // The null third member makes getopt_long return the code in the fourth instead of storing it
    // somewhere. "host" is a prefix of "host-dir", yet --host stays unambiguous because an exact
    // match wins.
    std::vector<option> options = {
        {"help", no_argument, nullptr, kHelp},         {"json", no_argument, nullptr, kJson},
        {"config", required_argument, nullptr, kConfig}, {"external", required_argument, nullptr, kExternal},
        {"host-dir", required_argument, nullptr, kHostDir}, {"host", required_argument, nullptr, kHost},
        {"version", no_argument, nullptr, kVersion},
    };
    if (command == Command::Graph) {
        options.push_back({"format", required_argument, nullptr, kFormat});
    }
    if (command == Command::Run) {
        options.push_back({"profile", no_argument, nullptr, kProfile});
        options.push_back({"unload", no_argument, nullptr, kUnload});
        options.push_back({"noload", required_argument, nullptr, kNoLoad});
        options.push_back({"load", required_argument, nullptr, kLoad});
        options.push_back({"journal", required_argument, nullptr, kJournal});
        options.push_back({"timeout", required_argument, nullptr, kTimeout});
        options.push_back({"record-journal", required_argument, nullptr, kRecordJournal});
        // Internal: the child process that does the loading, and where it reports.
        options.push_back({"in-process", no_argument, nullptr, kInProcess});
        options.push_back({"report-handle", required_argument, nullptr, kReportHandle});
    }
    if (command == Command::Journal) {
        options.push_back({"clear", no_argument, nullptr, kClear});
    }
    // These are the commands whose help includes kCacheOption. The cache command is not among
    // them: it takes its file as a positional argument.
    if (command == Command::List || command == Command::Check || command == Command::Run) {
        options.push_back({"cache", required_argument, nullptr, kCache});
    }
    // getopt_long gets no length and stops at an entry of zeros, so this one has to stay last,
    // after every conditional addition.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

bool CommandNamed(const std::string& name, Command& command)
{
    const CommandRow* row = FindCommand(name);
    if (row != nullptr) {
        command = row->command;
    }
    return row != nullptr;
}

// One option getopt_long has read; false with `error` set when its value is not understood.
bool TakeOption(int code, const char* value, Options& options, std::string& error)
{
    // `value` is getopt_long's optarg, null for an option without an argument. The cases that read
    // it must therefore be exactly those registered with required_argument in LongOptions.
    switch (code) {
    case kHelp: options.help = true; break;
    case kJson: options.json = true; break;
    case kVersion: options.version = true; break;
    case kConfig: options.configDirectory = StringUtil::ToWString(value); break;
    // Repeatable options append and keep the order of the command line; for the ones that assign,
    // the last occurrence wins.
    case kExternal: options.externals.push_back(StringUtil::ToWString(value)); break;
    case kHostDir: options.hostDirectory = StringUtil::ToWString(value); break;
    case kHost: options.hostExecutable = StringUtil::ToWString(value); break;
    case kProfile: options.profile = true; break;
    case kUnload: options.unload = true; break;
    case kInProcess: options.inProcess = true; break;
    case kReportHandle: options.reportHandle = StringUtil::ToWString(value); break;
    case kTimeout: {
        char* end = nullptr;
        // strtod leaves `end` at `value` when it reads no number ("abc", or an empty text) and
        // before the rest when something follows ("5s"); both are refused, while "1.5" passes. The
        // range test is written as a negation so that "nan" fails as well, since every comparison
        // with it is false.
        options.timeoutSeconds = std::strtod(value, &end);
        // A day at most: beyond, a limit is none, and the milliseconds stay within range.
        if (end == value || *end != '\0' || !(options.timeoutSeconds >= 0 && options.timeoutSeconds <= 86400)) {
            error = std::string("--timeout ") + value + ": not a number of seconds from 0 (no limit) to 86400";
            return false;
        }
        break;
    }
    case kNoLoad: options.noload.push_back(StringUtil::ToWString(value)); break;
    case kLoad: options.load.push_back(StringUtil::ToWString(value)); break;
    case kJournal: options.journal = StringUtil::ToWString(value); break;
    case kRecordJournal: options.recordJournal = StringUtil::ToWString(value); break;
    case kClear: options.clear = true; break;
    case kCache: options.cache = StringUtil::ToWString(value); break;
    case kFormat:
        // Stored before it is tested, as the timeout is: after a false return the options may hold
        // the refused value and are not to be used.
        options.format = value;
        if (options.format != "dot" && options.format != "mermaid") {
            error = "unknown graph format " + options.format + " (dot or mermaid)";
            return false;
        }
        break;
    // Reached only by a code that has no case above. It sets no error text, so an option added to
    // LongOptions without a case here would fail without saying why.
    default: return false;
    }
    return true;
}

// The options and directories after the command's name, read by getopt_long.
bool ParseCommandArguments(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    // getopt_long wants pointers to modifiable characters and may reorder them, so it works on
    // copies and the caller's strings stay untouched. The pointers go into these strings, which
    // must neither change nor go away until the directories have been read. An empty argument is
    // fine: its &argument[0] points at the terminating null.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies) {
        argv.push_back(&argument[0]);
    }
    // Ends the array as main's argv ends; argc below leaves this entry out. argv[0] is the
    // command's name, which getopt_long skips as it would a program's name.
    argv.push_back(nullptr);
    const std::vector<option> longOptions = LongOptions(options.command);
    // The position of the scan lives in globals of the C library, so two parses must not run at
    // the same time.
    optind = 0;  // a fresh scan on every call: the tests run the tool many times in one process
    // Keeps getopt_long from printing messages of its own; the caller gets them through `error`.
    opterr = 0;
    const int argc = static_cast<int>(argv.size() - 1);
    // The leading ':' has a missing value reported as ':' rather than '?', which gives it its own
    // message; 'h' is the only short option. As the scan goes on, directories are moved behind the
    // options: "list a --json b" ends as "list --json a b" with optind at 2.
    for (int code; (code = getopt_long(argc, argv.data(), ":h", longOptions.data(), nullptr)) != -1;) {
        // optind is the index of the next argument, so the one before it is the one just read. For
        // a --config at the very end, optind equals argc and this yields "--config".
        const std::string seen = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (code == ':') {
            error = seen + " needs a value";
            return false;
        }
        if (code == '?') {
            // A short option is named by its letter: it may stand inside a cluster ("-dx").
            error = "unknown option " + (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : seen) + " for " +
                    arguments.front();
            return false;
        }
        if (!TakeOption(code, optarg, options, error)) {
            return false;
        }
    }
    // After the scan, everything from optind on is a positional argument, including what followed
    // "--" even if it starts with a dash.
    for (int i = optind; i < argc; ++i) {
        options.directories.push_back(StringUtil::ToWString(argv[i]));
    }
    // Asked for its help, a command gives it, whatever its arguments.
    if (options.help) {
        // This skips only the counting of arguments below. An unknown option or a refused value
        // has already returned false from the loop, even with --help beside it.
        return true;
    }
    // No directory at all is allowed and stands for the configuration directory.
    if (options.command == Command::Run && options.directories.size() > 1) {
        error = "run takes one directory";
        return false;
    }
    // Whoever runs the command can rely on directories[0] being there, unless help was asked for.
    if (options.command == Command::Journal && options.directories.size() != 1) {
        error = "journal takes one file";
        return false;
    }
    // The size is tested first, so the first element is looked at only when there are two. "cache
    // show FILE" passes; "cache FILE" fails on the count and "cache list FILE" on the action.
    if (options.command == Command::Cache &&
        (options.directories.size() != 2 ||
         (options.directories[0] != L"show" && options.directories[0] != L"verify" && options.directories[0] != L"drop"))) {
        error = "cache takes show, verify or drop, and one file";
        return false;
    }
    return true;
}

}  // namespace

// The first argument alone decides the route: a request for help or the version is answered here,
// and only a known command's arguments reach getopt_long. An option put before the command is
// therefore taken for its name: "--json list" gives "unknown command --json".
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    // Starts from the defaults, so that an object used before does not carry over its directories
    // or its repeatable options.
    options = Options();
    if (arguments.empty()) {
        error = "no command given";
        return false;
    }
    const std::string& name = arguments.front();
    // The command stays None, for which Usage gives the help of the whole tool. Arguments after it
    // are not looked at.
    if (name == "--help" || name == "-h") {
        options.help = true;
        return true;
    }
    if (name == "--version") {
        options.version = true;
        return true;
    }
    if (name == "help") {
        // "help" alone, or "help <command>".
        options.help = true;
        // CommandNamed also stores the command it finds, so "help run" ends in the same state as
        // "run --help". With "help" alone the size test keeps arguments[1] from being read, and
        // the command stays None.
        if (arguments.size() > 2 || (arguments.size() == 2 && !CommandNamed(arguments[1], options.command))) {
            error = arguments.size() > 2 ? "help takes one command" : "unknown command " + arguments[1];
            return false;
        }
        return true;
    }
    if (!CommandNamed(name, options.command)) {
        error = "unknown command " + name;
        return false;
    }
    // The name is passed along with the rest: it becomes argv[0], and the message for an unknown
    // option quotes it.
    return ParseCommandArguments(arguments, options, error);
}

}  // namespace zant::tool
