// The command line of zantaddin.
#include "Options.h"

#include "zant/platform/StringUtil.h"

namespace zantaddin {

// Turns the command line into an Options value and supplies the help text. ParseOptions walks the
// arguments once from left to right: repeatable options append in the order given, and a later
// --config replaces an earlier one. It stops at the first argument it cannot use, with the message
// in error and whatever was read before that still in options. The help text is separate from the
// comparisons, so a new option has to be added to both.
std::string Usage()
{
    return "usage: zantaddin [options]\n"
           "Loads add-ins the way a host does and explains every warning.\n"
           "\n"
           "  --dir DIR        read the descriptors under DIR and load the intrinsic and start-up\n"
           "                   add-ins (repeatable: all directories form one batch). Without --dir,\n"
           "                   the configuration directory beside the executable is used.\n"
           "  --config DIR     the configuration directory (default: plugin_config)\n"
           "  --load ID        load one add-in after the batch (repeatable)\n"
           "  --unload ID      unload one add-in after that (repeatable)\n"
           "  --shutdown       uninitialise every loaded add-in at the end, as a host does on exit\n"
           "  --quiet          warnings only, without explanations or events\n"
           "  --strict         exit with status 1 when anything was warned about\n"
           "  --help           this text\n";
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Callers pass exactly one non-null target. The lambda moves i onto the value, so the loop
        // goes on after it: for "--load A --quiet", i goes from 1 to 2 here and to 3 in the loop.
        auto value = [&](std::vector<std::wstring>* list, std::wstring* single) {
            if (i + 1 >= argc) {
                error = argument + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, even when it begins with dashes.
            const std::wstring text = zant::StringUtil::ToWString(argv[++i]);
            if (list != nullptr) {
                list->push_back(text);
            } else {
                *single = text;
            }
            return true;
        };
        if (argument == "--dir") {
            if (!value(&options.directories, nullptr)) return false;
        } else if (argument == "--config") {
            if (!value(nullptr, &options.configDirectory)) return false;
        } else if (argument == "--load") {
            if (!value(&options.loads, nullptr)) return false;
        } else if (argument == "--unload") {
            if (!value(&options.unloads, nullptr)) return false;
        } else if (argument == "--shutdown") {
            options.shutdown = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--strict") {
            options.strict = true;
        } else if (argument == "--help" || argument == "-h") {
            // Parsing goes on after this, so an unknown argument later in the line still makes the
            // call fail.
            options.help = true;
        } else {
            error = "unknown argument " + argument;
            return false;
        }
    }
    return true;
}

}  // namespace zantaddin
