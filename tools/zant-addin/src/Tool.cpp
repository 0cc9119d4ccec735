// The entry of zant-addin: reads the command line and dispatches to the subcommand its table names.
#include "Commands.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"
#include "zant/tool/ModuleInspector.h"

#include <filesystem>

namespace zant::tool {
namespace {

std::wstring Absolute(const std::wstring& path)
{
    return FilePath::GetAbsolutePath(path, os::FromNativePath(std::filesystem::current_path()));
}

// The host's directory as the manager keeps its own: absolute, with its trailing separator.
// --host-dir names it; else it is the directory of --host's executable; else the tool's own.
std::wstring HostDirectory(const Options& options)
{
    if (options.hostDirectory.empty() && options.hostExecutable.empty()) {
        return ExecutableDirectory();
    }
    std::wstring directory = Absolute(options.hostDirectory.empty() ? options.hostExecutable : options.hostDirectory);
    if (options.hostDirectory.empty()) {
        directory.erase(directory.rfind(os::PathSeparator()) + 1);  // the executable's directory
    }
    if (directory.empty() || directory.back() != os::PathSeparator()) {
        directory += os::PathSeparator();
    }
    return directory;
}

// The executable whose libraries stand for the host's: --host's, made absolute, or the tool's own.
// False with `error` set when --host names nothing the inspector can read as an executable.
bool HostExecutable(const Options& options, std::wstring& executable, std::string& error)
{
    if (options.hostExecutable.empty()) {
        executable = os::GetExecutablePath();
        return true;
    }
    executable = Absolute(options.hostExecutable);
    if (!FileInfo(executable).IsFile() || HostLibraries(executable).empty()) {
        error = "--host " + StringUtil::ToString(options.hostExecutable) + ": not an executable of this platform";
        return false;
    }
    return true;
}

}  // namespace

int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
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
    std::wstring hostExecutable;
    if (!HostExecutable(options, hostExecutable, error)) {
        err << "zant-addin: " << error << "\n";
        return kExitUsage;
    }
    auto* manager = static_cast<AddinManager*>(AddinManager::GetInstance());
    if (!options.configDirectory.empty()) {
        manager->SetAddinConfigDirectory(options.configDirectory);
    }
    if (!options.externals.empty()) {
        manager->AddExternalAddinConfigDirectories(WStringSet(options.externals.begin(), options.externals.end()));
    }
    Context context{options, out, err, *manager,
                    ResolveDirectories(*manager, HostDirectory(options), hostExecutable, !options.hostExecutable.empty(),
                                       options.directories)};
    return options.command == Command::None ? kExitUsage : RowOf(options.command).run(context);
}

}  // namespace zant::tool
