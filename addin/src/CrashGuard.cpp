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
    std::wstring path;         // for the warnings
    std::size_t reserved = 0;  // the bytes from the start whose space is the file's for real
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

// A warning from code that must not throw: a handler that throws loses only its own warning.
void WarnQuietly(warnings::Warning warning, const char* function, const std::wstring& path) noexcept
{
    try {
        Warn(warning, function, {path});
    } catch (...) {
    }
}

// After a failed write or reservation the file no longer says what is under way: it is cleared
// if it still can be (a wrong name is worse than none), closed, and the guard is off. The host
// goes on.
void GiveUp(Journal& journal, warnings::Warning warning, const char* function) noexcept
{
    os::WriteJournal(journal.file, journal.clear.data(), journal.clear.size());
    os::CloseJournal(journal.file);
    journal.file = nullptr;
    g_crashGuard = false;
    WarnQuietly(warning, function, journal.path);
}

// Makes room for a record longer than any so far: the space is had before the record is
// written into it, in whole reservations.
bool Reserve(Journal& journal, std::size_t size, const char* function) noexcept
{
    if (size <= journal.reserved) {
        return true;
    }
    const std::size_t wanted = (size + kJournalReserve - 1) / kJournalReserve * kJournalReserve;
    if (!os::ReserveJournal(journal.file, wanted)) {
        GiveUp(journal, warnings::Warning::JournalNoSpace, function);
        return false;
    }
    journal.reserved = wanted;
    return true;
}

// One positioned write: a record already written once fits in the space reserved for it, and
// a journal shortened meanwhile costs a failed write and the guard, never a fault (a store into
// a mapped page past the file's end would be a SIGBUS).
void WriteTop(Journal& journal, const char* function) noexcept
{
    const std::string& bytes = journal.records.empty() ? journal.clear : journal.records.back();
    if (Reserve(journal, bytes.size(), function) && !os::WriteJournal(journal.file, bytes.data(), bytes.size())) {
        GiveUp(journal, warnings::Warning::JournalWriteFailed, function);
    }
}

// What an open journal holds, read in two steps so that no more is read than its record takes:
// false on a read error; `found` is step None for a record that is damaged.
bool ReadRecord(os::JournalHandle file, AddinGuardRecord& found)
{
    std::string bytes;
    if (!os::ReadJournal(file, bytes, kJournalBlock)) {
        return false;
    }
    const std::size_t size = JournalRecordSize(bytes);
    if (size > bytes.size() && !os::ReadJournal(file, bytes, size)) {
        return false;
    }
    if (!DecodeJournalRecord(bytes, found)) {
        found = AddinGuardRecord{};  // a new file, or a damaged record: nothing known to have been under way
    }
    return true;
}

// The warning for a journal that was not opened, by why.
void WarnNotOpened(os::JournalOpen status, const char* function, bool reading, const std::wstring& path)
{
    using warnings::Warning;
    switch (status) {
    case os::JournalOpen::Foreign: Warn(Warning::JournalForeign, function, {path}); break;
    case os::JournalOpen::Link: Warn(Warning::JournalLink, function, {path}); break;
    case os::JournalOpen::NotOwned: Warn(Warning::JournalNotOwned, {path}); break;
    case os::JournalOpen::InUse: Warn(Warning::JournalInUse, {path}); break;
    case os::JournalOpen::NoSpace: Warn(Warning::JournalNoSpace, function, {path}); break;
    case os::JournalOpen::Opened:
    case os::JournalOpen::Failed: Warn(reading ? Warning::JournalNotRead : Warning::JournalNotOpened, {path}); break;
    }
}

}  // namespace

void PushJournal(const std::wstring& id, AddinGuardStep step, const char* function)
{
    Journal& journal = TheJournal();
    const AddinInfo* info = static_cast<AddinManager*>(AddinManager::GetInstance())->FindAddin(id);
    journal.steps.push_back(AddinGuardRecord{step, id, info == nullptr ? std::wstring() : info->GetName()});
    journal.records.push_back(EncodeJournalRecord(journal.steps.back()));
    WriteTop(journal, function);
}

void SwitchJournal(AddinGuardStep step, const char* function)
{
    Journal& journal = TheJournal();
    if (journal.steps.empty()) {
        return;
    }
    journal.steps.back().step = step;
    journal.records.back() = EncodeJournalRecord(journal.steps.back());
    if (journal.file != nullptr) {
        WriteTop(journal, function);
    }
}

void PopJournal(const char* function) noexcept
{
    Journal& journal = TheJournal();
    if (journal.steps.empty()) {
        return;  // the guard was switched off and on again inside the step
    }
    journal.steps.pop_back();
    journal.records.pop_back();
    if (journal.file != nullptr) {
        WriteTop(journal, function);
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
    os::JournalOpen status = os::JournalOpen::Failed;
    const os::JournalHandle file =
        os::OpenJournal(journalPath, detail::JournalHeader(), detail::kJournalReserve, status, nullptr);
    if (file == nullptr) {
        detail::WarnNotOpened(status, detail::kEnableCrashGuard, false, journalPath);
        return false;
    }
    AddinGuardRecord found;
    if (!detail::ReadRecord(file, found)) {
        os::CloseJournal(file);
        detail::Warn(warnings::Warning::JournalNotOpened, {journalPath});
        return false;
    }
    journal.file = file;
    journal.path = journalPath;
    journal.reserved = detail::kJournalReserve;
    detail::g_crashGuard = true;
    detail::WriteTop(journal, detail::kEnableCrashGuard);  // cleared, or gives up with its warning
    if (!detail::g_crashGuard) {
        return false;
    }
    if (lastRun != nullptr) {
        *lastRun = found;
    }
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

bool AddinManager::ReadCrashJournal(const std::wstring& journalPath, AddinGuardRecord& record, bool* held)
{
    os::JournalOpen status = os::JournalOpen::Failed;
    const os::JournalHandle file = os::OpenJournalToRead(journalPath, detail::JournalHeader(), status, nullptr);
    if (file == nullptr) {
        detail::WarnNotOpened(status, detail::kReadCrashJournal, true, journalPath);
        return false;
    }
    AddinGuardRecord found;
    const bool read = detail::ReadRecord(file, found);
    const bool holder = read && held != nullptr && os::JournalHeld(file);
    os::CloseJournal(file);
    if (!read) {
        detail::Warn(warnings::Warning::JournalNotRead, {journalPath});
        return false;
    }
    record = found;
    if (held != nullptr) {
        *held = holder;
    }
    return true;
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
