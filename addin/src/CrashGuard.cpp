// The crash guard: the journal naming the add-in step under way.
#include "CrashGuard.h"

#include "Warnings.h"
#include "zant/addin/internal/JournalRecord.h"
#include "zant/os/JournalFile.h"

#include <vector>

namespace zant::detail {

struct CrashGuardState::Journal {
    os::JournalHandle file = nullptr;
    std::wstring path;         // for the warnings
    std::size_t reserved = 0;  // the bytes from the start whose space is the file's for real
    // The steps under way, innermost last, each with its record's bytes: the file holds the last.
    std::vector<AddinGuardRecord> steps;
    std::vector<std::string> records;
    std::string clear = EncodeJournalRecord(AddinGuardRecord{});
};

namespace {

// The journal, made when the guard is first switched on or off.
CrashGuardState::Journal& JournalOf(CrashGuardState& guard)
{
    if (guard.journal == nullptr) {
        guard.journal = std::make_unique<CrashGuardState::Journal>();
    }
    return *guard.journal;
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
void GiveUp(CrashGuardState& guard, warnings::Warning warning, const char* function) noexcept
{
    CrashGuardState::Journal& journal = *guard.journal;
    os::WriteJournal(journal.file, journal.clear.data(), journal.clear.size());
    os::CloseJournal(journal.file);
    journal.file = nullptr;
    guard.enabled = false;
    WarnQuietly(warning, function, journal.path);
}

// Makes room for a record longer than any so far: the space is had before the record is
// written into it, in whole reservations.
bool Reserve(CrashGuardState& guard, std::size_t size, const char* function) noexcept
{
    CrashGuardState::Journal& journal = *guard.journal;
    if (size <= journal.reserved) {
        return true;
    }
    const std::size_t wanted = (size + kJournalReserve - 1) / kJournalReserve * kJournalReserve;
    if (!os::ReserveJournal(journal.file, wanted)) {
        GiveUp(guard, warnings::Warning::JournalNoSpace, function);
        return false;
    }
    journal.reserved = wanted;
    return true;
}

// One positioned write: a record already written once fits in the space reserved for it, and
// a journal shortened meanwhile costs a failed write and the guard, never a fault (a store into
// a mapped page past the file's end would be a SIGBUS).
void WriteTop(CrashGuardState& guard, const char* function) noexcept
{
    const CrashGuardState::Journal& journal = *guard.journal;
    const std::string& bytes = journal.records.empty() ? journal.clear : journal.records.back();
    if (Reserve(guard, bytes.size(), function) && !os::WriteJournal(journal.file, bytes.data(), bytes.size())) {
        GiveUp(guard, warnings::Warning::JournalWriteFailed, function);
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

CrashGuardState::CrashGuardState(const WStringMap<AddinInfo>& addins) noexcept : registry(addins) {}

// The manager goes at the process's end (or with its library): its journal is let go as the
// system would let it go, left as it stands.
CrashGuardState::~CrashGuardState()
{
    if (journal != nullptr) {
        os::CloseJournal(journal->file);
    }
}

void PushJournal(CrashGuardState& guard, const std::wstring& id, AddinGuardStep step, const char* function)
{
    CrashGuardState::Journal& journal = *guard.journal;  // the guard is on: its file was made
    const auto info = guard.registry.find(id);
    journal.steps.push_back(
        AddinGuardRecord{step, id, info == guard.registry.end() ? std::wstring() : info->second.GetName()});
    journal.records.push_back(EncodeJournalRecord(journal.steps.back()));
    WriteTop(guard, function);
}

void SwitchJournal(CrashGuardState& guard, AddinGuardStep step, const char* function)
{
    CrashGuardState::Journal& journal = *guard.journal;
    if (journal.steps.empty()) {
        return;
    }
    journal.steps.back().step = step;
    journal.records.back() = EncodeJournalRecord(journal.steps.back());
    if (journal.file != nullptr) {
        WriteTop(guard, function);
    }
}

void PopJournal(CrashGuardState& guard, const char* function) noexcept
{
    CrashGuardState::Journal& journal = *guard.journal;
    if (journal.steps.empty()) {
        return;  // the guard was switched off and on again inside the step
    }
    journal.steps.pop_back();
    journal.records.pop_back();
    if (journal.file != nullptr) {
        WriteTop(guard, function);
    }
}

bool EnableJournal(CrashGuardState& guard, const std::wstring& journalPath, AddinGuardRecord* lastRun)
{
    DisableJournal(guard);
    CrashGuardState::Journal& journal = *guard.journal;
    os::JournalOpen status = os::JournalOpen::Failed;
    const os::JournalHandle file = os::OpenJournal(journalPath, JournalHeader(), kJournalReserve, status, nullptr);
    if (file == nullptr) {
        WarnNotOpened(status, kEnableCrashGuard, false, journalPath);
        return false;
    }
    AddinGuardRecord found;
    if (!ReadRecord(file, found)) {
        os::CloseJournal(file);
        Warn(warnings::Warning::JournalNotOpened, {journalPath});
        return false;
    }
    journal.file = file;
    journal.path = journalPath;
    journal.reserved = kJournalReserve;
    guard.enabled = true;
    WriteTop(guard, kEnableCrashGuard);  // cleared, or gives up with its warning
    if (!guard.enabled) {
        return false;
    }
    if (lastRun != nullptr) {
        *lastRun = found;
    }
    return true;
}

void DisableJournal(CrashGuardState& guard)
{
    CrashGuardState::Journal& journal = JournalOf(guard);
    guard.enabled = false;
    os::CloseJournal(journal.file);
    journal.file = nullptr;
}

bool ReadJournalFile(const std::wstring& journalPath, AddinGuardRecord& record, bool* held)
{
    os::JournalOpen status = os::JournalOpen::Failed;
    const os::JournalHandle file = os::OpenJournalToRead(journalPath, JournalHeader(), status, nullptr);
    if (file == nullptr) {
        WarnNotOpened(status, kReadCrashJournal, true, journalPath);
        return false;
    }
    AddinGuardRecord found;
    const bool read = ReadRecord(file, found);
    const bool holder = read && held != nullptr && os::JournalHeld(file);
    os::CloseJournal(file);
    if (!read) {
        Warn(warnings::Warning::JournalNotRead, {journalPath});
        return false;
    }
    record = found;
    if (held != nullptr) {
        *held = holder;
    }
    return true;
}

}  // namespace zant::detail
