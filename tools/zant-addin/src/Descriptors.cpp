// The descriptors under configuration directories, as discovery sees them, one entry per file.
#include "Descriptors.h"

#include "Table.h"

#include "zant/addin/internal/MakeAddinInfo.h"
#include "zant/addin/internal/WarningSink.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace zant::tool {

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

// Registers what the walk accepts in the manager and keeps one entry per descriptor, and the
// records the walk makes of its warnings (it is the sink of the tool's own copy of the warning
// call, which the walk uses), each concerning the descriptor being read if any.
class ScanVisitor final : public detail::DescriptorVisitor, public detail::WarningSink {
public:
    ScanVisitor(AddinManager& manager, const std::wstring& host, DirectoryScan& scan)
        : m_manager(manager), m_host(host), m_scan(scan), m_previous(detail::SetWarningSink(this))
    {
    }
    ~ScanVisitor() { detail::SetWarningSink(m_previous); }
    ScanVisitor(const ScanVisitor&) = delete;
    ScanVisitor& operator=(const ScanVisitor&) = delete;

    bool Register(detail::DescriptorRecord& record, std::wstring& message) override
    {
        // A copy: Visited still shows what the record says.
        const bool registered = m_manager.RegisterAddin(detail::MakeAddinInfo(detail::DescriptorRecord(record)), message);
        if (registered && m_visiting != nullptr) {
            m_firstRead.emplace(record.id, *m_visiting);
        }
        return registered;
    }
    void Visiting(const std::wstring& path) override { m_visiting = &path; }
    void Visited(const std::wstring& path, detail::DescriptorOutcome outcome, detail::ReadOutcome read,
                 const detail::DescriptorRecord& record, const detail::ReadFailure& failure) override
    {
        m_visiting = nullptr;
        m_scan.descriptors.push_back(Describe(path, outcome, read, record, failure));
    }
    void Take(const detail::IssuedWarning& issued) override
    {
        ToolWarning shown = FromRecord(detail::MakeRecord(issued));
        if (m_visiting != nullptr) {
            shown.concerns = *m_visiting;
        }
        m_scan.warnings.push_back(std::move(shown));
    }

private:
    DescriptorEntry Describe(const std::wstring& path, detail::DescriptorOutcome outcome, detail::ReadOutcome read,
                             const detail::DescriptorRecord& record, const detail::ReadFailure& failure) const;

    AddinManager& m_manager;
    const std::wstring& m_host;
    DirectoryScan& m_scan;
    detail::WarningSink* m_previous;
    const std::wstring* m_visiting = nullptr;       // the descriptor being read
    std::map<std::wstring, std::wstring> m_firstRead;  // the descriptor each id was registered from
};

DescriptorEntry ScanVisitor::Describe(const std::wstring& path, detail::DescriptorOutcome outcome,
                                      detail::ReadOutcome read, const detail::DescriptorRecord& record,
                                      const detail::ReadFailure& failure) const
{
    DescriptorEntry entry;
    entry.path = path;
    entry.read = read;
    if (read == detail::ReadOutcome::NotParsed || read == detail::ReadOutcome::NotOneAddin) {
        // The manager's reader says why, and where its parser stopped.
        entry.status = DescriptorStatus::Unreadable;
        entry.problem = failure.reason;
        entry.line = failure.line;
        entry.column = failure.column;
        if (entry.line > 0) {
            entry.problem += " at line " + std::to_string(entry.line) + ", column " + std::to_string(entry.column);
        }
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
        const auto first = m_firstRead.find(entry.record.id);
        if (first != m_firstRead.end()) {
            entry.problem += " (" + Utf8(first->second) + ")";
        }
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
    // The walk's warnings come as records; any other warning (none is known to come) is kept as
    // it came. Nothing goes to the standard error meanwhile.
    const WarningLog log([&scan](const CapturedWarning& captured) {
        if (captured.warning.file != "AddinManager") {
            scan.warnings.push_back(FromDebugWarning(captured.warning, std::wstring()));
        }
    });
    ScanVisitor visitor(manager, host, scan);
    // The cache's own warning, if any, is a record like the walk's, about the cache's path.
    std::unique_ptr<detail::DescriptorCache> cache;
    if (!cachePath.empty()) {
        scan.cache.used = true;
        scan.cache.path = AbsolutePath(cachePath);
        cache = std::make_unique<detail::DescriptorCache>(scan.cache.path, executable);
        scan.cache.load = detail::LoadDescriptorCache(*cache);
    }
    for (const std::wstring& directory : directories) {
        // A descriptor named on its own is read as the walk reads each one it meets.
        if (FileInfo(directory).IsFile()) {
            detail::VisitDescriptor(directory, host, visitor);
        } else {
            detail::WalkDescriptors(directory, host, visitor, cache.get());
        }
    }
    if (cache) {
        // As a host's discovery would, once its reading is done.
        scan.cache.writeFailed = !detail::FlushDescriptorCache(*cache, "zant::AddinManager::ReadAddins");
        scan.cache.counts = cache->Counts();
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

std::size_t UnreadDirectoryWarnings(const DirectoryScan& scan)
{
    // Such a warning concerns the directory's path, which is no descriptor read.
    std::set<std::wstring> descriptors;
    for (const DescriptorEntry& entry : scan.descriptors) {
        descriptors.insert(entry.path);
    }
    std::size_t unread = 0;
    for (const ToolWarning& warning : scan.warnings) {
        unread += descriptors.count(warning.concerns) == 0 ? 1 : 0;
    }
    return unread;
}

}  // namespace zant::tool
