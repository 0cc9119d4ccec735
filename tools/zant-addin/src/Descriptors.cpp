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

}  // namespace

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

namespace {

// Registers what the walk accepts in the manager and keeps one entry per descriptor, with the
// warnings issued about it since the previous one.
class ScanVisitor final : public detail::DescriptorVisitor {
public:
    ScanVisitor(AddinManager& manager, const std::wstring& host, const WarningLog& log, DirectoryScan& scan)
        : m_manager(manager), m_host(host), m_log(log), m_scan(scan)
    {
    }
    bool Register(const detail::DescriptorRecord& record, std::wstring& message) override
    {
        return m_manager.RegisterAddin(AddinInfo(record.id, record.company, record.name, record.moduleGroup,
                                                 record.modulePath, record.intrinsic, record.loadAtStartUp,
                                                 record.dependencies),
                                       message);
    }
    void Visiting(const std::wstring&) override { TakeWarnings(std::wstring()); }
    void Visited(const std::wstring& path, detail::DescriptorOutcome outcome, detail::ReadOutcome read,
                 const detail::DescriptorRecord& record) override
    {
        m_scan.descriptors.push_back(Describe(path, outcome, read, record));
        TakeWarnings(path);
    }
    /// Files the warnings issued so far and not yet filed, as concerning `descriptor`.
    void TakeWarnings(const std::wstring& descriptor)
    {
        for (std::size_t i = m_scan.warnings.size(); i < m_log.All().size(); ++i) {
            m_scan.warnings.push_back(m_log.All()[i].warning);
            m_scan.concerns.push_back(descriptor.empty() ? WarningPath(m_scan.warnings.back()) : descriptor);
        }
    }

private:
    DescriptorEntry Describe(const std::wstring& path, detail::DescriptorOutcome outcome, detail::ReadOutcome read,
                             const detail::DescriptorRecord& record) const;

    AddinManager& m_manager;
    const std::wstring& m_host;
    const WarningLog& m_log;
    DirectoryScan& m_scan;
};

DescriptorEntry ScanVisitor::Describe(const std::wstring& path, detail::DescriptorOutcome outcome,
                                      detail::ReadOutcome read, const detail::DescriptorRecord& record) const
{
    DescriptorEntry entry;
    entry.path = path;
    entry.read = read;
    if (read == detail::ReadOutcome::NotParsed || read == detail::ReadOutcome::NotOneAddin) {
        DescribeRejected(entry);
        // The manager's verdict stands, whatever a second reading of the file thinks of it.
        if (entry.status != DescriptorStatus::Unreadable || entry.problem.empty()) {
            entry.problem = read == detail::ReadOutcome::NotOneAddin
                                ? "the descriptor must have exactly one top-level <Addin> element"
                                : "the manager's XML parser could not read it (encoding detected from its first bytes)";
        }
        entry.status = DescriptorStatus::Unreadable;
        entry.read = read;
        return entry;
    }
    entry.id = record.id;
    entry.name = record.name;
    entry.company = record.company;
    entry.relativePath = record.relativePath;
    entry.modulePath = record.modulePath;
    // What the flags say, also for a descriptor whose module is missing (the manager converts
    // them only for a complete record).
    entry.intrinsic = StringUtil::ToBool(record.intrinsicText);
    entry.loadAtStartUp = StringUtil::ToBool(record.loadAtStartUpText);
    entry.intrinsicText = record.intrinsicText;
    entry.loadAtStartUpText = record.loadAtStartUpText;
    entry.dependencies.assign(record.dependencies.begin(), record.dependencies.end());
    entry.relativeModulePath = FilePath::GetRelativePath(entry.modulePath, m_host);
    if (outcome == detail::DescriptorOutcome::ModuleMissing) {
        entry.status = DescriptorStatus::ModuleMissing;
        entry.problem = "the module " + Utf8(entry.relativePath) + " is neither under the host's directory nor "
                        "beside the descriptor";
    } else if (outcome == detail::DescriptorOutcome::Duplicate) {
        entry.status = DescriptorStatus::DuplicateId;
        entry.problem = "another descriptor with the id " + Utf8(entry.id) + " was read first";
    }
    return entry;
}

}  // namespace

DirectoryScan ScanDirectories(AddinManager& manager, const std::wstring& host,
                              const std::vector<std::wstring>& directories)
{
    DirectoryScan scan;
    scan.directories = directories;
    const WarningLog log;
    ScanVisitor visitor(manager, host, log, scan);
    for (const std::wstring& directory : directories) {
        // A descriptor named on its own is read as the walk reads each one it meets.
        if (FileInfo(directory).IsFile()) {
            detail::VisitDescriptor(directory, host, visitor);
        } else {
            detail::WalkDescriptors(directory, host, visitor);
        }
        visitor.TakeWarnings(std::wstring());
    }
    return scan;
}

std::wstring WarningDescriptor(const DirectoryScan& scan, std::size_t warningIndex)
{
    return scan.concerns.at(warningIndex);
}

}  // namespace zant::tool
