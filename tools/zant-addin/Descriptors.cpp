// The descriptors under configuration directories, as discovery sees them, one entry per file.
#include "Descriptors.h"

#include "Table.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/DirectoryIterator.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

#include <pugixml.hpp>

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
    if (!FileInfo(directory).IsDirectory()) {
        return;
    }
    const std::wstring canonical = FilePath::GetCanonicalPath(directory);
    if (!canonical.empty() && std::find(ancestors.begin(), ancestors.end(), canonical) != ancestors.end()) {
        return;
    }
    ancestors.push_back(canonical);
    for (DirectoryIterator entry(directory), end; entry != end; ++entry) {
        const std::wstring& name = entry->GetName();
        if (name == L"." || name == L"..") {
            continue;
        }
        if (entry->IsFile() && StringUtil::EndWith(name, L".addin")) {
            found.push_back(entry->GetFullName());
        } else if (entry->IsDirectory()) {
            FindDescriptors(FilePath::Combine(directory, name), ancestors, found);
        }
    }
    ancestors.pop_back();
}

// The file as UTF-8, the form in which the parser reports its offsets: UTF-16 files (with a
// byte-order mark) are converted.
std::string ReadAsUtf8(const std::wstring& path)
{
    std::ifstream file(os::ToNativePath(path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const bool little = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    const bool big = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
    if (!little && !big) {
        return bytes;
    }
    std::wstring text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
        const auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
        text.push_back(static_cast<wchar_t>(low | (high << 8)));
    }
    if (sizeof(wchar_t) == 4) {
        // Pairs of surrogates into one character, as the UTF-8 conversion expects on POSIX.
        std::wstring joined;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned long>(text[i]);
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const auto d = static_cast<unsigned long>(text[i + 1]);
                joined.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00)));
                ++i;
            } else {
                joined.push_back(text[i]);
            }
        }
        text = joined;
    }
    return StringUtil::ToString(text);
}

// 1-based line and column (in characters) of a byte offset into UTF-8 text.
void LineAndColumn(const std::string& text, std::ptrdiff_t offset, int& line, int& column)
{
    line = 1;
    column = 1;
    const auto end = std::min<std::size_t>(offset < 0 ? 0 : static_cast<std::size_t>(offset), text.size());
    // A byte-order mark is no column of the first line.
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (std::size_t i = start; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

std::wstring Text(const pugi::xml_node& parent, const char* name)
{
    return StringUtil::ToWString(parent.child(name).child_value());
}

// A descriptor the manager did not accept: why, and what it says where it can be read.
void DescribeRejected(DescriptorEntry& entry)
{
    const std::string text = ReadAsUtf8(entry.path);
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default,
                                                               pugi::encoding_utf8);
    entry.status = DescriptorStatus::Unreadable;
    if (parsed.status != pugi::status_ok) {
        LineAndColumn(text, parsed.offset, entry.line, entry.column);
        entry.problem = std::string(parsed.description()) + " at line " + std::to_string(entry.line) + ", column " +
                        std::to_string(entry.column);
        return;
    }
    const pugi::xpath_node_set addins = document.select_nodes("Addin");
    if (addins.size() != 1) {
        entry.problem = "the descriptor has " + std::to_string(addins.size()) +
                        " top-level <Addin> elements; it must have exactly one";
        return;
    }
    const pugi::xml_node addin = addins.first().node();
    entry.id = Text(addin, "Id");
    entry.name = Text(addin, "Name");
    entry.company = Text(addin, "Company");
    entry.relativePath = Text(addin, "RelativePath");
    entry.intrinsic = StringUtil::ToBool(Text(addin, "Intrinsic"));
    entry.loadAtStartUp = StringUtil::ToBool(Text(addin, "LoadAtStartUp"));
    if (const pugi::xml_node list = addin.child("Dependencies")) {
        for (const pugi::xpath_node& dependency : list.select_nodes("Dependency")) {
            entry.dependencies.push_back(StringUtil::ToWString(dependency.node().child_value()));
        }
    }
    // The second place the manager looks, the one its warning names.
    entry.modulePath = FilePath::GetAbsolutePath(entry.relativePath, FilePath(entry.path).GetDirectoryName());
    entry.status = DescriptorStatus::ModuleMissing;
    entry.problem = "the module " + StringUtil::ToString(entry.relativePath) + " is neither under the executable's directory nor "
                    "beside the descriptor";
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
    return path.substr(0, path.rfind(os::PathSeparator()) + 1);
}

std::vector<std::wstring> ResolveDirectories(const IAddinManager& manager, const std::vector<std::wstring>& given)
{
    std::vector<std::wstring> directories;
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
        const WarningLog log;
        for (const std::wstring& directory : directories) {
            manager.ReadAddins(directory);
        }
        for (const CapturedWarning& captured : log.All()) {
            scan.warnings.push_back(captured.warning);
        }
    }

    std::vector<std::wstring> files;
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
                entry.status = DescriptorStatus::ModuleMissing;
                entry.problem = "the module file is missing";
            }
        } else {
            DescribeRejected(entry);
        }
        entry.relativeModulePath =
            entry.modulePath.empty() ? std::wstring() : FilePath::GetRelativePath(entry.modulePath, executableDirectory);
        scan.descriptors.push_back(entry);
    }
    return scan;
}

std::wstring WarningDescriptor(const DirectoryScan& scan, std::size_t warningIndex)
{
    const DebugWarning& warning = scan.warnings.at(warningIndex);
    if (IsManagerWarning(warning, 390)) {
        return WarningPath(warning);
    }
    // The element and module warnings of one descriptor come just before the warning that
    // names it.
    if (IsManagerWarning(warning, 296) || IsManagerWarning(warning, 316)) {
        for (std::size_t i = warningIndex + 1; i < scan.warnings.size(); ++i) {
            if (IsManagerWarning(scan.warnings[i], 390)) {
                return WarningPath(scan.warnings[i]);
            }
        }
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
            if (entry.status == DescriptorStatus::DuplicateId && entry.id == id && earlier-- == 0) {
                return entry.path;
            }
        }
    }
    return std::wstring();
}

}  // namespace zant::tool
