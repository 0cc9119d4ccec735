// The crash guard: the journal naming the add-in step under way, and the list of add-ins to
// pass over.
#include "CrashGuard.h"

#include "HostCall.h"
#include "JournalRecord.h"
#include "LoadProgress.h"
#include "Warnings.h"
#include "zant/addin/AddinManager.h"
#include "zant/os/JournalFile.h"

#include <vector>

namespace zant {
namespace detail {

bool g_crashGuard = false;

namespace {

struct Journal {
    os::JournalHandle file = nullptr;
    // The steps under way, innermost last, each with its record's bytes: the file holds the last.
    std::vector<AddinGuardRecord> steps;
    std::vector<std::string> records;
    std::string clear = EncodeJournalRecord(AddinGuardRecord{});
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

WStringSet& Disabled()
{
    static WStringSet ids;
    return ids;
}

// A copy into the mapped page: it cannot fail, since no record is longer than the page.
void WriteTop(Journal& journal) noexcept
{
    const std::string& bytes = journal.records.empty() ? journal.clear : journal.records.back();
    os::WriteJournal(journal.file, bytes.data(), bytes.size());
}

}  // namespace

void PushJournal(const std::wstring& id, AddinGuardStep step)
{
    Journal& journal = TheJournal();
    const AddinInfo* info = static_cast<AddinManager*>(AddinManager::GetInstance())->FindAddin(id);
    journal.steps.push_back(AddinGuardRecord{step, id, info == nullptr ? std::wstring() : info->GetName()});
    journal.records.push_back(EncodeJournalRecord(journal.steps.back()));
    WriteTop(journal);
}

void SwitchJournal(AddinGuardStep step)
{
    Journal& journal = TheJournal();
    if (journal.steps.empty()) {
        return;
    }
    journal.steps.back().step = step;
    journal.records.back() = EncodeJournalRecord(journal.steps.back());
    WriteTop(journal);
}

void PopJournal() noexcept
{
    Journal& journal = TheJournal();
    if (journal.steps.empty()) {
        return;  // the guard was switched off and on again inside the step
    }
    journal.steps.pop_back();
    journal.records.pop_back();
    if (journal.file != nullptr) {
        WriteTop(journal);
    }
}

bool IsDisabled(const std::wstring& id)
{
    const WStringSet& ids = Disabled();
    return !ids.empty() && ids.count(id) != 0;
}

bool PassOverDisabled(const std::wstring& id, int line, const char* function)
{
    if (!IsDisabled(id)) {
        return false;
    }
    WStringSet* reported = BatchProgress::Reported();
    if (reported == nullptr || reported->insert(id).second) {
        WarnRow(line, function, {id});
    }
    return true;
}

}  // namespace detail

bool AddinManager::EnableCrashGuard(const std::wstring& journalPath, AddinGuardRecord* lastRun)
{
    const detail::HostCall inside(detail::kEnableCrashGuard);
    if (!inside) {
        return false;
    }
    DisableCrashGuard();
    detail::Journal& journal = detail::TheJournal();
    std::wstring error;
    const os::JournalHandle file = os::OpenJournal(journalPath, &error);
    if (file == nullptr) {
        detail::Warn(warnings::Warning::JournalNotOpened, {journalPath});
        return false;
    }
    std::string bytes;
    AddinGuardRecord found;
    if (!os::ReadJournal(file, bytes, detail::kJournalLimit) || !detail::DecodeJournalRecord(bytes, found)) {
        found = AddinGuardRecord{};  // not a journal, or nothing there: nothing known to have been under way
    }
    if (lastRun != nullptr) {
        *lastRun = found;
    }
    journal.file = file;
    detail::g_crashGuard = true;
    detail::WriteTop(journal);
    return true;
}

void AddinManager::DisableCrashGuard()
{
    const detail::HostCall inside(detail::kDisableCrashGuard);
    if (!inside) {
        return;
    }
    detail::Journal& journal = detail::TheJournal();
    detail::g_crashGuard = false;
    os::CloseJournal(journal.file);
    journal.file = nullptr;
}

bool AddinManager::IsCrashGuardEnabled()
{
    const detail::HostCall inside(detail::kIsCrashGuardEnabled);
    return inside && detail::g_crashGuard;
}

void AddinManager::SetDisabledAddins(const WStringSet& ids)
{
    if (const detail::HostCall inside(detail::kSetDisabledAddins); inside) {
        detail::Disabled() = ids;
    }
}

WStringSet AddinManager::GetDisabledAddins()
{
    const detail::HostCall inside(detail::kGetDisabledAddins);
    return inside ? detail::Disabled() : WStringSet();
}

}  // namespace zant
