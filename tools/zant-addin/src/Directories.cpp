// The directories a command works with: the host's, the configuration directory, the external ones.
#include "Directories.h"

#include "Table.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/FilePath.h"

#include <filesystem>

namespace zant::tool {

// Works out which directories a command uses and reports them as text or JSON. ResolveDirectories
// fills one DirectoriesInUse from the manager's settings and the caller's list, and both writers
// only read that result.
std::wstring ExecutableDirectory()
{
    const std::wstring path = os::GetExecutablePath();
    // The separator is kept: "/a/b/tool" has its last one at index 4, so five characters remain,
    // "/a/b/". Without a separator, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.rfind(os::PathSeparator()) + 1);
}

DirectoriesInUse ResolveDirectories(const IAddinManager& manager, const std::wstring& host,
                                    const std::wstring& hostExecutable, bool hostExecutableGiven,
                                    const std::vector<std::wstring>& given)
{
    DirectoriesInUse directories;
    directories.host = host;
    directories.hostExecutable = hostExecutable;
    directories.hostExecutableGiven = hostExecutableGiven;
    // A relative configuration directory is resolved against the host's directory, whereas
    // directories in `given` are resolved against the current one.
    directories.configuration = FilePath::GetAbsolutePath(manager.GetAddinConfigDirectory(), host);
    for (const std::wstring& external : manager.GetExternalAddinConfigDirectories()) {
        directories.external.push_back(external);
    }
    // Given directories replace the configuration and external ones in `read`, but those two stay
    // recorded for the report.
    if (!given.empty()) {
        const std::wstring current = os::FromNativePath(std::filesystem::current_path());
        for (const std::wstring& directory : given) {
            directories.read.push_back(FilePath::GetAbsolutePath(directory, current));
        }
        return directories;
    }
    // The configuration directory comes before the external ones, and scanning keeps this order:
    // when two descriptors share an id, the one read first is registered.
    directories.read.push_back(directories.configuration);
    directories.read.insert(directories.read.end(), directories.external.begin(), directories.external.end());
    return directories;
}

void PrintDirectories(const DirectoriesInUse& directories, std::ostream& out)
{
    std::vector<std::string> external;
    for (const std::wstring& directory : directories.external) {
        external.push_back(Utf8(directory));
    }
    // The `read` list is left out of this text; only the JSON form carries it.
    out << "host directory: " << Utf8(directories.host) << "\n"
        << "configuration directory: " << Utf8(directories.configuration) << "\n"
        << "external directories: " << (external.empty() ? std::string("(none)") : Join(external, ", ")) << "\n"
        << "host executable: " << Utf8(directories.hostExecutable)
        << (directories.hostExecutableGiven ? "" : " (the tool's own)") << "\n";
}

void WriteDirectories(const DirectoriesInUse& directories, JsonWriter& json)
{
    // This begins with a key, so the caller must already have an object open in the writer.
    json.Key("directories").BeginObject().Key("host").String(directories.host)
        .Key("configuration").String(directories.configuration).Key("external").BeginArray();
    for (const std::wstring& directory : directories.external) {
        json.String(directory);
    }
    json.EndArray().Key("read").BeginArray();
    for (const std::wstring& directory : directories.read) {
        json.String(directory);
    }
    json.EndArray().Key("hostExecutable").String(directories.hostExecutable)
        .Key("hostExecutableGiven").Bool(directories.hostExecutableGiven).EndObject();
}

}  // namespace zant::tool
