// The entry of zant-addin: reads the command line and dispatches to the subcommand.
#include "Commands.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/FilePath.h"

#include <filesystem>

namespace zant::tool {
namespace {

// The host's directory as the manager keeps its own: absolute, with its trailing separator.
std::wstring HostDirectory(const Options& options)
{
    if (options.hostDirectory.empty()) {
        return ExecutableDirectory();
    }
    std::wstring directory =
        FilePath::GetAbsolutePath(options.hostDirectory, os::FromNativePath(std::filesystem::current_path()));
    if (directory.empty() || directory.back() != os::PathSeparator()) {
        directory += os::PathSeparator();
    }
    return directory;
}

}  // namespace

int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool outIsStandardOutput)
{
    Options options;
    std::string error;
    if (!ParseOptions(arguments, options, error)) {
        err << "zant-addin: " << error << "\n\n" << Usage(options.command);
        return kExitUsage;
    }
    if (options.version) {
        out << VersionText();
        return kExitClean;
    }
    if (options.help) {
        out << Usage(options.command);
        return kExitClean;
    }
    auto* manager = static_cast<AddinManager*>(AddinManager::GetInstance());
    if (!options.configDirectory.empty()) {
        manager->SetAddinConfigDirectory(options.configDirectory);
    }
    if (!options.externals.empty()) {
        manager->AddExternalAddinConfigDirectories(WStringSet(options.externals.begin(), options.externals.end()));
    }
    Context context{options, out, *manager, ResolveDirectories(*manager, HostDirectory(options), options.directories),
                    outIsStandardOutput};
    switch (options.command) {
    case Command::List: return ListCommand(context);
    case Command::Check: return CheckCommand(context);
    case Command::Graph: return GraphCommand(context);
    case Command::Run: return RunCommand(context);
    case Command::None: break;
    }
    return kExitUsage;
}

}  // namespace zant::tool
