// The descriptors under configuration directories, as discovery sees them, one entry per file.
#include "Descriptors.h"

#include "RejectedDescriptor.h"
#include "Table.h"

#include "zant/addin/internal/MakeAddinInfo.h"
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
#include <memory>
#include <set>

namespace zant::tool {

// A descriptor the manager did not accept: why, and what it says where it can be read.
void DescribeRejected(DescriptorEntry& entry)
{
    std::ifstream file(os::ToNativePath(entry.path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ExplainRejectedDescriptor(bytes, entry);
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
        if (info == nullptr) {
            continue;  // a call the manager refused (another thread inside it)
        }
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
    bool Register(detail::DescriptorRecord& record, std::wstring& message) override
    {
        // A copy: Visited still shows what the record says.
        return m_manager.RegisterAddin(detail::MakeAddinInfo(detail::DescriptorRecord(record)), message);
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
    entry.record = record;
    // What the flags say, also for a descriptor whose module is missing (the manager converts
    // them only for a complete record).
    detail::ReadFlagTexts(entry.record);
    entry.relativeModulePath = FilePath::GetRelativePath(entry.record.modulePath, m_host);
    if (outcome == detail::DescriptorOutcome::ModuleMissing) {
        entry.status = DescriptorStatus::ModuleMissing;
        entry.problem = "the module " + Utf8(entry.record.relativePath) + " is neither under the host's directory "
                        "nor beside the descriptor";
    } else if (outcome == detail::DescriptorOutcome::Duplicate) {
        entry.status = DescriptorStatus::DuplicateId;
        entry.problem = "another descriptor with the id " + Utf8(entry.record.id) + " was read first";
    }
    return entry;
}

}  // namespace

std::wstring AbsolutePath(const std::wstring& path)
{
    return FilePath::GetAbsolutePath(path, os::FromNativePath(std::filesystem::current_path()));
}

DirectoryScan ScanDirectories(AddinManager& manager, const std::wstring& host,
                              const std::vector<std::wstring>& directories, const std::wstring& cachePath,
                              const std::wstring& executable)
{
    DirectoryScan scan;
    scan.directories = directories;
    const WarningLog log;
    ScanVisitor visitor(manager, host, log, scan);
    std::unique_ptr<detail::DescriptorCache> cache;
    if (!cachePath.empty()) {
        scan.cache.used = true;
        scan.cache.path = AbsolutePath(cachePath);
        cache = std::make_unique<detail::DescriptorCache>(scan.cache.path, executable);
        scan.cache.load = detail::LoadDescriptorCache(*cache);
        visitor.TakeWarnings(std::wstring());
    }
    for (const std::wstring& directory : directories) {
        // A descriptor named on its own is read as the walk reads each one it meets.
        if (FileInfo(directory).IsFile()) {
            detail::VisitDescriptor(directory, host, visitor);
        } else {
            detail::WalkDescriptors(directory, host, visitor, cache.get());
        }
        visitor.TakeWarnings(std::wstring());
    }
    if (cache) {
        // As a host's discovery would, once its reading is done.
        scan.cache.writeFailed = !detail::FlushDescriptorCache(*cache, "zant::AddinManager::ReadAddins");
        scan.cache.counts = cache->Counts();
        visitor.TakeWarnings(std::wstring());
    }
    return scan;
}

std::string CacheLoadText(detail::CacheLoad load)
{
    switch (load) {
    case detail::CacheLoad::Used: return "used";
    case detail::CacheLoad::Missing: return "missing";
    case detail::CacheLoad::Outdated: return "outdated";
    case detail::CacheLoad::Foreign: return "another executable's";
    case detail::CacheLoad::Damaged: return "damaged";
    case detail::CacheLoad::NotCache: return "not a cache";
    case detail::CacheLoad::Unreadable: return "unreadable";
    }
    return "?";
}

void PrintScanCache(const ScanCache& cache, std::ostream& out)
{
    if (!cache.used) {
        return;
    }
    const detail::DescriptorCacheCounts& counts = cache.counts;
    out << "descriptor cache " << Utf8(cache.path) << " (" << CacheLoadText(cache.load) << "): " << counts.replayed
        << " descriptor" << (counts.replayed == 1 ? "" : "s") << " taken from it, " << counts.read
        << " read from their files (" << counts.kept << " kept, " << counts.untrusted << " too recent to keep); "
        << (cache.writeFailed ? "could not be written" : counts.writes != 0 ? "written" : "left as it was") << "\n";
}

void WriteScanCache(const ScanCache& cache, JsonWriter& json)
{
    if (!cache.used) {
        return;
    }
    const detail::DescriptorCacheCounts& counts = cache.counts;
    json.Key("cache").BeginObject().Key("path").String(cache.path).Key("found").String(CacheLoadText(cache.load))
        .Key("replayed").Number(static_cast<long long>(counts.replayed))
        .Key("read").Number(static_cast<long long>(counts.read))
        .Key("kept").Number(static_cast<long long>(counts.kept))
        .Key("untrusted").Number(static_cast<long long>(counts.untrusted))
        .Key("written").Bool(counts.writes != 0).Key("writeFailed").Bool(cache.writeFailed).EndObject();
}

std::wstring WarningDescriptor(const DirectoryScan& scan, std::size_t warningIndex)
{
    return scan.concerns.at(warningIndex);
}

std::size_t UnreadDirectoryWarnings(const DirectoryScan& scan)
{
    // Such a warning concerns the directory's path, which is no descriptor read.
    std::set<std::wstring> descriptors;
    for (const DescriptorEntry& entry : scan.descriptors) {
        descriptors.insert(entry.path);
    }
    std::size_t unread = 0;
    for (std::size_t i = 0; i < scan.warnings.size(); ++i) {
        unread += descriptors.count(WarningDescriptor(scan, i)) == 0 ? 1 : 0;
    }
    return unread;
}

}  // namespace zant::tool
