// The descriptors under configuration directories, as discovery sees them, one entry per file.
#pragma once

#include "DependencyGraph.h"
#include "WarningLog.h"

#include "zant/addin/AddinManager.h"

#include <string>
#include <vector>

namespace zant::tool {

enum class DescriptorStatus { Ok, ModuleMissing, DuplicateId, Unreadable };

/// "ok", "module missing", "duplicate id", "unreadable descriptor".
std::string StatusText(DescriptorStatus status);

struct DescriptorEntry {
    std::wstring path;
    DescriptorStatus status = DescriptorStatus::Ok;
    /// Why the descriptor is unreadable: the XML parser's reason with its line and column, or
    /// the element rule it breaks. Empty otherwise.
    std::string problem;
    int line = 0;    // of the parse error, 1-based; 0 when it parsed
    int column = 0;
    // What it says (taken from the XML itself when the manager did not accept it).
    std::wstring id, name, company, relativePath, modulePath;
    bool intrinsic = false;
    bool loadAtStartUp = false;
    std::vector<std::wstring> dependencies;
    /// The module path relative to the executable's directory.
    std::wstring relativeModulePath;
};

struct DirectoryScan {
    std::vector<std::wstring> directories;  // absolute
    std::vector<DescriptorEntry> descriptors;
    std::vector<DebugWarning> warnings;     // every warning discovery gave, in order
};

/// The directories a command reads: those given (made absolute against the current directory),
/// or else the configuration directory (against the executable's directory) and the external ones.
std::vector<std::wstring> ResolveDirectories(const IAddinManager& manager, const std::vector<std::wstring>& given);

/// Lets the manager's discovery read every directory (registering what it accepts) and
/// describes each descriptor file found. Loads nothing.
DirectoryScan ScanDirectories(AddinManager& manager, const std::vector<std::wstring>& directories);

/// The descriptor a discovery warning concerns, or empty (for a missing directory, say).
std::wstring WarningDescriptor(const DirectoryScan& scan, std::size_t warningIndex);

/// The dependency graph of every registered add-in.
Graph RegisteredGraph(const AddinManager& manager);

/// The executable's directory, with its trailing separator.
std::wstring ExecutableDirectory();

}  // namespace zant::tool
