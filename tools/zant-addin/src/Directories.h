// The directories a command works with: the host's, the configuration directory, the external ones.
#pragma once

#include "Json.h"

#include "zant/addin/IAddinManager.h"

#include <ostream>
#include <string>
#include <vector>

namespace zant::tool {

/// The directories a command works with: the host's, the manager's configuration directory and
/// the external ones, and what the command reads.
struct DirectoriesInUse {
    std::wstring host;                   // absolute, with its trailing separator
    std::wstring hostExecutable;         // absolute: whose libraries stand for the host's process
    bool hostExecutableGiven = false;    // named by --host; otherwise the tool's own
    std::wstring configuration;          // absolute: resolved against the host's directory
    std::vector<std::wstring> external;  // as the manager holds them
    std::vector<std::wstring> read;      // absolute: those given, or the configuration and external ones
};

/// The directories in use: `given` made absolute against the current directory, or else the
/// configuration directory (against `host`) and the external ones. `hostExecutable` is absolute;
/// `hostExecutableGiven` says whether --host named it.
DirectoriesInUse ResolveDirectories(const IAddinManager& manager, const std::wstring& host,
                                    const std::wstring& hostExecutable, bool hostExecutableGiven,
                                    const std::vector<std::wstring>& given);

/// The tool's own executable's directory, with its trailing separator: the default host directory.
std::wstring ExecutableDirectory();

/// The lines that open every text report: "host directory: ...", "configuration directory: ...",
/// "external directories: ...", "host executable: ..." (with " (the tool's own)" without --host).
void PrintDirectories(const DirectoriesInUse& directories, std::ostream& out);

/// The same as the member "directories" of a JSON report.
void WriteDirectories(const DirectoriesInUse& directories, JsonWriter& json);

}  // namespace zant::tool
