// A small host for the descriptor cache's tests: enables the cache or not, reads and loads
// directories as a host's start-up does, and writes to its report every warning, every record of
// the registry, what its diagnostics observer heard and what the cache did, one line each.
//   CacheHost [--cache FILE] --report FILE [--read DIR | --load DIR | --set DIR | --load-set]...
// --read DIR is ReadAddins(DIR); --load DIR is the one-directory LoadAddins; --set DIR adds DIR to
// a set that --load-set then loads with the LoadAddins of a set. They run in the order given.
#include "zant/addin/AddinLoadObserver.h"
#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/DescriptorCache.h"
#include "zant/os/Process.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using zant::StringUtil;

std::string Text(const std::wstring& wide)
{
    return StringUtil::ToString(wide);
}

// A record as a report line: everything a diagnostics observer gets of it. The line comes
// first, so that the cache's own (781 to 799) can be told from the others.
std::string RecordLine(const char* what, const zant::AddinWarningRecord& record)
{
    std::string line = std::string(what) + "|" + std::to_string(record.line) + "|" +
                       std::to_string(static_cast<int>(record.kind)) + "|" + record.function + "|" + record.name + "|" +
                       Text(record.message) + "|" + (record.hasAddin ? "about " + Text(record.addinId) : "-") + "|" +
                       std::to_string(static_cast<int>(record.scope)) + "|" + std::to_string(record.step) + "|" +
                       Text(record.directory) + "|" + Text(record.descriptor);
    for (const zant::AddinWarningSlot& slot : record.slots) {
        line += "|" + slot.name + "=" + Text(slot.value);
    }
    return line;
}

// What the observer hears, in order, as report lines: the load observer's calls, and a
// diagnostics observer's records, descriptor outcomes and causes.
class ObserverLog : public zant::IAddinDiagnosticsObserver {
public:
    void OnBatchStarting(const zant::AddinBatchInfo& batch) override
    {
        lines.push_back("batch|" + std::to_string(batch.intrinsicCount) + "|" + std::to_string(batch.startUpCount) +
                        "|" + std::to_string(batch.serial));
    }
    void OnBatchFinished(const zant::AddinBatchInfo& batch, std::chrono::nanoseconds) override
    {
        lines.push_back("batch end|" + std::to_string(batch.records.size()));
        Records("batch record", batch.records);
    }
    void OnLoadFinished(const zant::AddinLoadStep& step, const zant::AddinLoadOutcome& outcome) override
    {
        lines.push_back("load|" + Text(step.id) + "|" + Text(step.name) + "|" + std::to_string(static_cast<int>(step.kind)) +
                        "|" + Text(step.dependant) + "|" + std::to_string(step.index) + "/" +
                        std::to_string(step.count) + "|" + std::to_string(step.attempt) + "|" +
                        std::to_string(step.depth) + "|" + (step.alreadyLoaded ? "loaded" : "new") + "|" +
                        std::to_string(static_cast<int>(outcome.result)) + "|" +
                        std::to_string(static_cast<int>(outcome.cause)) + "|" + Text(outcome.detail) + "|" +
                        Text(outcome.dependency) + "|" + std::to_string(step.serial));
        Records("load record", outcome.records);
    }
    void OnWarning(const zant::AddinWarningRecord& record) override { lines.push_back(RecordLine("record", record)); }
    void OnDescriptorRead(const zant::AddinDescriptorOutcome& outcome) override
    {
        std::string line = "descriptor|" + Text(outcome.path) + "|" + Text(outcome.directory) + "|" +
                           std::to_string(static_cast<int>(outcome.status)) + "|" + Text(outcome.id) + "|" +
                           Text(outcome.name) + "|" + Text(outcome.winner) + "|" + outcome.reason + "|" +
                           std::to_string(outcome.line) + ":" + std::to_string(outcome.column);
        for (const std::wstring& tried : outcome.modulePaths) {
            line += "|tried " + Text(tried);
        }
        lines.push_back(line);
        Records("descriptor record", outcome.records);
    }
    std::vector<std::string> lines;

private:
    void Records(const char* what, const std::vector<zant::AddinWarningRecord>& records)
    {
        for (const zant::AddinWarningRecord& record : records) {
            lines.push_back(RecordLine(what, record));
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = zant::os::ProgramArguments(argc, argv);
    zant::test::WarningCapture warnings(nullptr, true);
    auto& manager = *static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
    ObserverLog observer;
    zant::AddinManager::SetLoadObserver(&observer);
    std::string report;
    zant::WStringSet set;
    bool enabled = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const bool valued = i + 1 < arguments.size();
        if (option == "--cache" && valued) {
            enabled = zant::AddinManager::EnableDescriptorCache(StringUtil::ToWString(arguments[++i]));
        } else if (option == "--report" && valued) {
            report = arguments[++i];
        } else if (option == "--read" && valued) {
            manager.ReadAddins(StringUtil::ToWString(arguments[++i]));
        } else if (option == "--load" && valued) {
            manager.LoadAddins(StringUtil::ToWString(arguments[++i]));
        } else if (option == "--set" && valued) {
            set.insert(StringUtil::ToWString(arguments[++i]));
        } else if (option == "--load-set") {
            manager.LoadAddins(set);
        } else {
            std::fprintf(stderr, "CacheHost: cannot read the argument %s\n", option.c_str());
            return 2;
        }
    }
    zant::AddinManager::SetLoadObserver(nullptr);

    std::ofstream out(zant::test::Native(StringUtil::ToWString(report)), std::ios::binary | std::ios::trunc);
    for (const zant::DebugWarning& warning : warnings.All()) {
        out << "warning|" << warning.line << "|" << warning.function << "|" << Text(warning.message) << "\n";
    }
    for (const std::wstring& id : manager.GetAllAddinIds()) {
        const zant::AddinInfo* info = manager.FindAddin(id);
        std::wstring relative;
        manager.GetAddinRelativeModulePath(id, relative);
        std::string dependencies;
        for (const std::wstring& dependency : info->GetDependencies()) {
            dependencies += (dependencies.empty() ? "" : ",") + Text(dependency);
        }
        out << "addin|" << Text(id) << "|" << Text(info->GetName()) << "|" << Text(info->GetCompany()) << "|"
            << Text(info->GetModulePath()) << "|" << Text(relative) << "|" << info->IsIntrinsic() << "|"
            << info->IsLoadAtStartUp() << "|" << dependencies << "|" << manager.IsAddinLoaded(id) << "\n";
    }
    for (const std::string& line : observer.lines) {
        out << line << "\n";
    }
    const zant::detail::DescriptorCacheCounts counts = zant::detail::ManagerDescriptorCacheCounts();
    out << "cache|" << enabled << "|" << counts.replayed << "|" << counts.read << "|" << counts.kept << "|"
        << counts.untrusted << "|" << counts.writes << "\n";
    manager.UninitializeAddins();
    return out ? 0 : 1;
}
