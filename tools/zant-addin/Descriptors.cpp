// The descriptors under configuration directories, as discovery sees them, one entry per file.
#include "Descriptors.h"

#include "RejectedDescriptor.h"
#include "Table.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/DirectoryIterator.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace zant::tool {
namespace {

// The descriptor files below `directory`, in the order the manager's walk meets them.
void FindDescriptors(const std::wstring& directory, std::vector<std::wstring>& ancestors,
                     std::vector<std::wstring>& found)
{
    // Anything that is not a directory adds nothing, so a configured path that does not exist
    // yields an empty list here and not an error.
    if (!FileInfo(directory).IsDirectory()) {
        return;
    }
    const std::wstring canonical = FilePath::GetCanonicalPath(directory);
    // The ancestors are the canonical paths of the directories now being walked, so a link such as
    // a/b/link pointing back to a ends the recursion. A directory reached through two sibling
    // links is still walked twice, because it is no longer an ancestor the second time. An empty
    // canonical path is not compared, or two unresolved directories would pass for the same one.
    if (!canonical.empty() && std::find(ancestors.begin(), ancestors.end(), canonical) != ancestors.end()) {
        return;
    }
    ancestors.push_back(canonical);
    for (DirectoryIterator entry(directory), end; entry != end; ++entry) {
        const std::wstring& name = entry->GetName();
        // Following ".." from the starting directory would leave the tree that was asked for.
        if (name == L"." || name == L"..") {
            continue;
        }
        if (entry->IsFile() && StringUtil::EndWith(name, L".addin")) {
            found.push_back(entry->GetFullName());
        } else if (entry->IsDirectory()) {
            FindDescriptors(FilePath::Combine(directory, name), ancestors, found);
        }
    }
    // Pairs with the push above, so that the list again describes just the path to the caller's
    // directory.
    ancestors.pop_back();
}

// A descriptor the manager did not accept: why, and what it says where it can be read.
void DescribeRejected(DescriptorEntry& entry)
{
    // Binary mode hands over the bytes unchanged, without line end translation. A file that cannot
    // be opened gives an empty string, which is passed on in the same way.
    std::ifstream file(os::ToNativePath(entry.path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ExplainRejectedDescriptor(bytes, entry);
}

}  // namespace

std::string StatusText(DescriptorStatus status)
{
    switch (status) {
    case DescriptorStatus::Ok: return "ok";
    case DescriptorStatus::ModuleMissing: return "module missing";
    case DescriptorStatus::DuplicateId: return "duplicate id";
    case DescriptorStatus::Unreadable: return "unreadable descriptor";
    }
    return "?";
}

Graph RegisteredGraph(const AddinManager& manager)
{
    Graph graph;
    for (const std::wstring& id : manager.GetAllAddinIds()) {
        const AddinInfo* info = manager.FindAddin(id);
        // Indexing creates the node, so an add-in without dependencies is in the graph too.
        // Dependencies that are not registered get no node, and that absence is how the graph
        // command recognises them.
        GraphNode& node = graph[id];
        node.dependencies.assign(info->GetDependencies().begin(), info->GetDependencies().end());
        node.intrinsic = info->IsIntrinsic();
        node.loadAtStartUp = info->IsLoadAtStartUp();
    }
    return graph;
}

std::wstring ExecutableDirectory()
{
    const std::wstring path = os::GetExecutablePath();
    // For "/opt/host" the last separator is at 4, so five characters, "/opt/", are kept. Without a
    // separator rfind gives npos, adding 1 wraps to 0, and the result is empty.
    return path.substr(0, path.rfind(os::PathSeparator()) + 1);
}

std::vector<std::wstring> ResolveDirectories(const IAddinManager& manager, const std::vector<std::wstring>& given)
{
    std::vector<std::wstring> directories;
    // Directories given by the caller replace the configured ones: neither the configuration
    // directory nor the external directories are added to them.
    if (!given.empty()) {
        const std::wstring current = os::FromNativePath(std::filesystem::current_path());
        for (const std::wstring& directory : given) {
            directories.push_back(FilePath::GetAbsolutePath(directory, current));
        }
        return directories;
    }
    directories.push_back(FilePath::GetAbsolutePath(manager.GetAddinConfigDirectory(), ExecutableDirectory()));
    for (const std::wstring& external : manager.GetExternalAddinConfigDirectories()) {
        directories.push_back(external);
    }
    return directories;
}

DirectoryScan ScanDirectories(AddinManager& manager, const std::vector<std::wstring>& directories)
{
    DirectoryScan scan;
    scan.directories = directories;
    {
        // The warnings are copied out before the files are read again further down, so
        // scan.warnings holds what discovery raised and no repeats from the second reading.
        // WarningDescriptor depends on their order.
        const WarningLog log;
        for (const std::wstring& directory : directories) {
            manager.ReadAddins(directory);
        }
        for (const CapturedWarning& captured : log.All()) {
            scan.warnings.push_back(captured.warning);
        }
    }

    std::vector<std::wstring> files;
    // The files keep the order of the directories, which decides who is first when ids collide.
    // Each directory starts with its own ancestor list, so one given twice lists its descriptors
    // twice, and the second set comes out as duplicates.
    for (const std::wstring& directory : directories) {
        std::vector<std::wstring> ancestors;
        FindDescriptors(directory, ancestors, files);
    }
    const std::wstring executableDirectory = ExecutableDirectory();
    std::set<std::wstring> seenIds;
    for (const std::wstring& file : files) {
        DescriptorEntry entry;
        entry.path = file;
        bool valid = false;
        AddinInfo info;
        {
            const WarningLog quiet;  // discovery has already said it
            info = manager.ReadAddin(file, valid);
        }
        if (valid) {
            entry.id = info.GetId();
            entry.name = info.GetName();
            entry.company = info.GetCompany();
            entry.modulePath = info.GetModulePath();
            entry.intrinsic = info.IsIntrinsic();
            entry.loadAtStartUp = info.IsLoadAtStartUp();
            entry.dependencies.assign(info.GetDependencies().begin(), info.GetDependencies().end());
            // The first descriptor with an id is the one registered; later ones are ignored.
            if (!seenIds.insert(entry.id).second) {
                entry.status = DescriptorStatus::DuplicateId;
                entry.problem = "another descriptor with the id " + Utf8(entry.id) + " was read first";
            } else if (!FileInfo(entry.modulePath).IsFile()) {
                // Reached just for the first descriptor with an id; a duplicate whose module is
                // missing as well keeps the status DuplicateId.
                entry.status = DescriptorStatus::ModuleMissing;
                entry.problem = "the module file is missing";
            }
        } else {
            DescribeRejected(entry);
        }
        // An empty module path stays empty, so that a descriptor without one does not appear to
        // have a location.
        entry.relativeModulePath =
            entry.modulePath.empty() ? std::wstring() : FilePath::GetRelativePath(entry.modulePath, executableDirectory);
        scan.descriptors.push_back(entry);
    }
    return scan;
}

std::wstring WarningDescriptor(const DirectoryScan& scan, std::size_t warningIndex)
{
    // An index past the end throws std::out_of_range.
    const DebugWarning& warning = scan.warnings.at(warningIndex);
    if (IsManagerWarning(warning, 390)) {
        return WarningPath(warning);
    }
    // The element and module warnings of one descriptor come just before the warning that
    // names it.
    if (IsManagerWarning(warning, 296) || IsManagerWarning(warning, 316)) {
        // The search runs forward to the nearest warning that carries a path. With the sequence
        // 296, 316, 390, the first two both resolve to the path in the third.
        for (std::size_t i = warningIndex + 1; i < scan.warnings.size(); ++i) {
            if (IsManagerWarning(scan.warnings[i], 390)) {
                return WarningPath(scan.warnings[i]);
            }
        }
        // With no such warning after it, this one belongs to no descriptor, and the check command
        // counts it on its own.
        return std::wstring();
    }
    if (IsManagerWarning(warning, 386)) {
        // The n-th duplicate warning of an id is about the n-th descriptor ignored for it.
        const std::wstring id = WarningAddinId(warning);
        std::size_t earlier = 0;
        for (std::size_t i = 0; i < warningIndex; ++i) {
            earlier += IsManagerWarning(scan.warnings[i], 386) && WarningAddinId(scan.warnings[i]) == id ? 1 : 0;
        }
        for (const DescriptorEntry& entry : scan.descriptors) {
            // The countdown runs just for duplicates with this id, because && tests the status and
            // the id first. With two earlier warnings, earlier goes 2, 1, 0 and the third ignored
            // descriptor is returned, before the wrapped counter could be used.
            if (entry.status == DescriptorStatus::DuplicateId && entry.id == id && earlier-- == 0) {
                return entry.path;
            }
        }
    }
    return std::wstring();
}

}  // namespace zant::tool
