// A small host for the descriptor cache's tests: enables the cache or not, reads and loads
// directories as a host's start-up does, and writes to its report every warning, every record of
// the registry, what its load observer heard and what the cache did, one line each.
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

// What the observer hears, in order, as report lines.
class ObserverLog : public zant::IAddinLoadObserver {
public:
    void OnBatchStarting(const zant::AddinBatchInfo& batch) override
    {
        lines.push_back("batch|" + std::to_string(batch.intrinsicCount) + "|" + std::to_string(batch.startUpCount));
    }
    void OnBatchFinished(const zant::AddinBatchInfo&, std::chrono::nanoseconds) override { lines.push_back("batch end"); }
    void OnLoadFinished(const zant::AddinLoadStep& step, const zant::AddinLoadOutcome& outcome) override
    {
        lines.push_back("load|" + Text(step.id) + "|" + Text(step.name) + "|" + std::to_string(static_cast<int>(step.kind)) +
                        "|" + Text(step.dependant) + "|" + std::to_string(step.index) + "/" +
                        std::to_string(step.count) + "|" + std::to_string(step.attempt) + "|" +
                        std::to_string(step.depth) + "|" + (step.alreadyLoaded ? "loaded" : "new") + "|" +
                        std::to_string(static_cast<int>(outcome.result)));
    }
    std::vector<std::string> lines;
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
