// The entry of zant-addin: reads the command line and dispatches to the subcommand.
#include "Commands.h"

namespace zant::tool {

int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    Options options;
    std::string error;
    if (!ParseOptions(arguments, options, error)) {
        err << "zant-addin: " << error << "\n\n" << Usage(options.command);
        return kExitUsage;
    }
    // Help is answered before the manager is fetched, so asking for it sets nothing up.
    if (options.help) {
        out << Usage(options.command);
        return kExitClean;
    }
    auto* manager = static_cast<AddinManager*>(AddinManager::GetInstance());
    // Both settings must reach the manager before a subcommand starts, because run asks the
    // manager for its configuration directory and for the external ones.
    if (!options.configDirectory.empty()) {
        manager->SetAddinConfigDirectory(options.configDirectory);
    }
    if (!options.externals.empty()) {
        manager->AddExternalAddinConfigDirectories(WStringSet(options.externals.begin(), options.externals.end()));
    }
    Context context{options, out, *manager};
    switch (options.command) {
    case Command::List: return ListCommand(context);
    case Command::Check: return CheckCommand(context);
    case Command::Graph: return GraphCommand(context);
    case Command::Run: return RunCommand(context);
    // Reached when parsing succeeded but no subcommand was chosen; that counts as a usage error,
    // and nothing is written here.
    case Command::None: break;
    }
    return kExitUsage;
}

}  // namespace zant::tool
