// A host built against ZantAddin that shows what went wrong, as a host's "add-ins" dialog would:
// it starts the broken installation of "broken_config" with a diagnostics observer and prints,
// for every step, batch and descriptor, the add-in, the kind of failure and the records made in
// it with their explanations. It checks as it goes that every record it hears belongs to the
// innermost step then open, and fails if one does not.
//   diagnose    (run with the path of its executable: it writes the module cut short beside it)
#include <zant/addin/AddinManager.h>
#include <zant/platform/DebugMessageMgr.h>
#include <zant/platform/StringUtil.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Only Expect raises this count; main turns it into the exit code at the end.
int g_failures = 0;

// A failed check is printed and counted but does not stop the run, so one run can report several
// failures. Code after a call cannot take the condition as given and has to guard itself, as Close
// does before it pops.
void Expect(bool holds, const char* what)
{
    if (!holds) {
        std::printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

// Returns a temporary string. Calling c_str() on it directly inside a printf argument is fine,
// because the temporary lives until that whole statement ends; a pointer kept beyond it would
// dangle.
std::string Text(const std::wstring& text)
{
    return zant::StringUtil::ToString(text);
}

const char* ResultName(zant::AddinResult result)
{
    switch (result) {
    case zant::Succeeded: return "Succeeded";
    case zant::NotLoaded: return "NotLoaded";
    case zant::NotFound: return "NotFound";
    case zant::Refused: return "Refused";
    case zant::Failed: return "Failed";
    }
    // Reached only for a value none of the cases names. With no default label in the switch, a
    // compiler that checks enum switches can point out an enumerator added later.
    return "?";
}

const char* CauseName(zant::AddinLoadCause cause)
{
    using zant::AddinLoadCause;
    switch (cause) {
    case AddinLoadCause::None: return "None";
    case AddinLoadCause::ModuleMissing: return "ModuleMissing";
    case AddinLoadCause::ModuleCutShort: return "ModuleCutShort";
    case AddinLoadCause::ModuleRefused: return "ModuleRefused";
    case AddinLoadCause::InitializeMissing: return "InitializeMissing";
    case AddinLoadCause::InitializeThrew: return "InitializeThrew";
    case AddinLoadCause::EventMissing: return "EventMissing";
    case AddinLoadCause::Disabled: return "Disabled";
    case AddinLoadCause::AlreadyLoading: return "AlreadyLoading";
    case AddinLoadCause::DependencyFailed: return "DependencyFailed";
    case AddinLoadCause::DependencyMissing: return "DependencyMissing";
    case AddinLoadCause::DependencyCycle: return "DependencyCycle";
    }
    return "?";
}

const char* UnloadCauseName(zant::AddinUnloadCause cause)
{
    using zant::AddinUnloadCause;
    switch (cause) {
    case AddinUnloadCause::None: return "None";
    case AddinUnloadCause::Refused: return "Refused";
    case AddinUnloadCause::AlreadyUnloading: return "AlreadyUnloading";
    case AddinUnloadCause::NoHandle: return "NoHandle";
    case AddinUnloadCause::EntryMissing: return "EntryMissing";
    case AddinUnloadCause::EntryThrew: return "EntryThrew";
    case AddinUnloadCause::EventMissing: return "EventMissing";
    case AddinUnloadCause::FreeFailed: return "FreeFailed";
    }
    return "?";
}

const char* StatusName(zant::AddinDescriptorStatus status)
{
    using zant::AddinDescriptorStatus;
    switch (status) {
    case AddinDescriptorStatus::Registered: return "Registered";
    case AddinDescriptorStatus::DuplicateId: return "DuplicateId";
    case AddinDescriptorStatus::Unreadable: return "Unreadable";
    case AddinDescriptorStatus::NotOneAddin: return "NotOneAddin";
    case AddinDescriptorStatus::ModuleMissing: return "ModuleMissing";
    }
    return "?";
}

// "  record InitializeEntryThrew 227 about Throws: the add-in's InitializeAddin threw; ..."
void PrintRecords(const std::vector<zant::AddinWarningRecord>& records)
{
    for (const zant::AddinWarningRecord& record : records) {
        std::printf("  %s %s %d about %s: %s\n", record.kind == zant::AddinNoticeKind::Refusal ? "refusal" : "record",
                    record.name, record.line, record.hasAddin ? Text(record.addinId).c_str() : "-", record.explanation);
    }
}

// Follows the open steps as a stack: each Starting callback pushes a serial, and the matching
// Finished callback closes it before printing. Batches, loads and unloads share the one stack, so
// a load started inside a batch lies above it, and a dependency's load above the load that needs
// it.
class Dialog : public zant::IAddinDiagnosticsObserver {
public:
    void OnBatchStarting(const zant::AddinBatchInfo& batch) override { m_open.push_back(batch.serial); }
    void OnBatchFinished(const zant::AddinBatchInfo& batch, std::chrono::nanoseconds) override
    {
        Close(batch.serial);
        std::printf("batch %d intrinsic, %d start-up\n", batch.intrinsicCount, batch.startUpCount);
        PrintRecords(batch.records);
    }
    void OnLoadStarting(const zant::AddinLoadStep& step) override { m_open.push_back(step.serial); }
    void OnLoadFinished(const zant::AddinLoadStep& step, const zant::AddinLoadOutcome& outcome) override
    {
        Close(step.serial);
        // The return comes after Close on purpose: this step was pushed when it started too, and
        // leaving its serial on the stack would make the next ownership check fail.
        if (step.alreadyLoaded) {
            return;
        }
        std::printf("load %s (attempt %d): %s, %s", Text(step.id).c_str(), step.attempt, ResultName(outcome.result),
                    CauseName(outcome.cause));
        // Result and cause are always printed, dependency and detail only when filled. Failed with
        // DependencyFailed, dependency Base and an empty detail ends in "Failed, DependencyFailed
        // Base".
        if (!outcome.dependency.empty()) {
            std::printf(" %s", Text(outcome.dependency).c_str());
        }
        std::printf("%s%s\n", outcome.detail.empty() ? "" : ": ", Text(outcome.detail).c_str());
        PrintRecords(outcome.records);
    }
    void OnUnloadStarting(const zant::AddinUnloadStep& step) override { m_open.push_back(step.serial); }
    void OnUnloadFinished(const zant::AddinUnloadStep& step, zant::AddinResult result, std::chrono::nanoseconds) override
    {
        Close(step.serial);
        std::printf("unload %s: %s, %s\n", Text(step.id).c_str(), ResultName(result), UnloadCauseName(step.cause));
        PrintRecords(step.records);
    }
    void OnWarning(const zant::AddinWarningRecord& record) override
    {
        // Stored before the checks, so that main finds the newest record at the back of the list
        // whether or not they hold.
        heard.push_back(record);
        const bool inStep = record.scope == zant::AddinRecordScope::Load || record.scope == zant::AddinRecordScope::Unload ||
                            record.scope == zant::AddinRecordScope::Batch;
        // With batch 1 open and load 2 started within it, m_open is [1, 2] and a record has to
        // carry step 2; once load 2 has finished, step 1. The emptiness test comes first because
        // back() on an empty vector is undefined.
        Expect(!inStep || (!m_open.empty() && record.step == m_open.back()),
               "a record belongs to the innermost step open when it is made");
        Expect(record.scope != zant::AddinRecordScope::Discovery || record.step == 0,
               "discovery outside every step belongs to no step");
    }
    void OnDescriptorRead(const zant::AddinDescriptorOutcome& outcome) override
    {
        // Only file names are printed here and below, so the output does not depend on the
        // directory of the installation.
        const std::string file = Text(std::filesystem::path(outcome.path).filename().wstring());
        std::printf("descriptor %s: %s", file.c_str(), StatusName(outcome.status));
        if (!outcome.id.empty()) {
            std::printf(" id %s", Text(outcome.id).c_str());
        }
        if (!outcome.winner.empty()) {
            std::printf(" won by %s", Text(std::filesystem::path(outcome.winner).filename().wstring()).c_str());
        }
        if (!outcome.reason.empty()) {
            std::printf(" (%s", outcome.reason.c_str());
            if (outcome.line != 0) {
                std::printf(" at line %d, column %d", outcome.line, outcome.column);
            }
            std::printf(")");
        }
        for (const std::wstring& path : outcome.modulePaths) {
            std::printf(" tried %s", Text(std::filesystem::path(path).filename().wstring()).c_str());
        }
        std::printf("\n");
        PrintRecords(outcome.records);
    }

    std::vector<zant::AddinWarningRecord> heard;

private:
    // Pops even when the serial does not match, so one wrong order can be reported more than once:
    // with [1, 2] open, Close(1) fails and removes 2, and a following Close(2) meets 1 and fails
    // as well.
    void Close(unsigned long long serial)
    {
        Expect(!m_open.empty() && m_open.back() == serial, "steps end in the reverse order of their start");
        if (!m_open.empty()) {
            m_open.pop_back();
        }
    }

    // Serials of the steps started and not yet finished, the innermost at the back.
    std::vector<unsigned long long> m_open;
};

}  // namespace

// argv[0] is made absolute against the current directory, so the program has to be started by a
// path that leads to its executable; a bare name found through the search path would give the
// wrong directory.
int main(int, char** argv)
{
    // The module file cut short, a copy of the start of a good one (a build cannot write one).
    const std::filesystem::path bin = std::filesystem::absolute(argv[0]).parent_path();
    {
        std::ifstream in(bin / ("Keeper" CONSUMER_MODULE_SUFFIX), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. A file that could not be opened gives an empty string, which the
        // size check below reports.
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Strictly more than 4096 bytes, since a module of exactly that size would be copied whole
        // and not be cut short.
        Expect(whole.size() > 4096, "the module to cut is there");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before LoadAddins runs.
        std::ofstream(bin / ("CutShort" CONSUMER_MODULE_SUFFIX), std::ios::binary) << whole.substr(0, 4096);
    }

    // Everything the dialog shows comes as records: the service's own lines would only repeat them.
    zant::DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([](const zant::DebugWarning&) {});
    Dialog dialog;
    // Observer and disabled set are both in place before LoadAddins, so that they apply to the
    // start-up batch. The manager is given the address of a local, which is why it is taken back
    // before main returns.
    zant::AddinManager::SetLoadObserver(&dialog);
    zant::AddinManager::SetDisabledAddins({L"Disabled"});
    zant::IAddinManager* manager = zant::IAddinManager::Get();
    manager->LoadAddins(L"broken_config");

    // A refused unload: its reason comes as a record too, the same text, not through the service.
    std::wstring reason;
    Expect(manager->UnLoadAddin(L"Keeper", &reason) == zant::Refused, "the intrinsic Keeper is refused");
    // Looks at the last record heard, so no other call to the manager may come between the refused
    // unload and this check.
    Expect(!dialog.heard.empty() && dialog.heard.back().kind == zant::AddinNoticeKind::Refusal &&
               dialog.heard.back().message == reason,
           "the refusal's record holds the reason's text");

    // Any line and function a host got another way is explained by the installed table.
    const zant::AddinWarningInfo* row = zant::FindAddinWarning(227, "zant::AddinManager::LoadAddin");
    // Comparing through std::string compares the characters; two const char pointers would be
    // compared by address.
    Expect(row != nullptr && std::string(row->name) == "InitializeEntryThrew", "227 of LoadAddin is found by its code");
    std::printf("table %s: %s\n", row != nullptr ? row->name : "-", row != nullptr ? row->explanation : "-");

    zant::AddinManager::SetLoadObserver(nullptr);
    zant::AddinManager::SetDisabledAddins({});
    manager->UninitializeAddins();
    std::fflush(stdout);
    // The count is reduced to 0 or 1 because a POSIX exit status keeps only its low eight bits:
    // 256 failures returned as they are would read as 0, a success.
    return g_failures == 0 ? 0 : 1;
}
