// The journal file on every system: which checks come before a journal is taken or read, how it
// is recognised by its header, how much of it is read; the backends give the file operations.
#include "JournalFileBackend.h"

#include <new>
#include <string>

namespace zant::os {
namespace {

struct Journal {
    detail::JournalFile file;
    std::wstring path;  // a journal opened to read: where to ask whether it is held
};

detail::JournalFile FileOf(JournalHandle journal) noexcept
{
    return static_cast<const Journal*>(journal)->file;
}

JournalHandle Fail(JournalOpen why, JournalOpen& status, detail::SystemCode code, std::wstring* error)
{
    status = why;
    if (error != nullptr) {
        *error = detail::SystemReason(code);
    }
    return nullptr;
}

// A file is the journal when it is empty (made by a start that died before its first write) or
// begins with the header; nothing else is ever written to.
JournalOpen Recognise(detail::JournalFile file, std::size_t size, const std::string& header, detail::SystemCode& code)
{
    if (size == 0) {
        return JournalOpen::Opened;
    }
    std::string start(header.size(), '\0');
    std::size_t got = 0;
    if (!detail::ReadJournalFile(file, &start[0], start.size(), 0, got, code)) {
        return JournalOpen::Failed;
    }
    return got == header.size() && start == header ? JournalOpen::Opened : JournalOpen::Foreign;
}

// The handle of a file that passed every check; for a refusal, the file given up (and removed
// when this open created it) and the reason.
JournalHandle Finish(JournalOpen why, detail::JournalFile file, bool created, const std::wstring& path, bool keepPath,
                     JournalOpen& status, detail::SystemCode code, std::wstring* error)
{
    Journal* journal = why == JournalOpen::Opened ? new (std::nothrow) Journal{file, std::wstring()} : nullptr;
    if (journal != nullptr && keepPath) {
        try {
            journal->path = path;
        } catch (const std::bad_alloc&) {
            delete journal;
            journal = nullptr;
        }
    }
    if (journal == nullptr) {
        detail::DiscardJournalFile(file, path, created);
        return why == JournalOpen::Opened ? Fail(JournalOpen::Failed, status, detail::OutOfMemoryCode(), error)
                                          : Fail(why, status, code, error);
    }
    status = JournalOpen::Opened;
    return journal;
}

// Both openings: the file (made when a held one is missing), the system's checks, the header of
// one that was there, and for a held one its space.
JournalHandle Open(const std::wstring& path, detail::JournalUse use, const std::string& header, std::size_t reserve,
                   JournalOpen& status, std::wstring* error)
{
    detail::JournalFile file = 0;
    bool created = false;
    detail::SystemCode code = 0;
    JournalOpen why = detail::OpenJournalFile(path, use, file, created, code);
    if (why != JournalOpen::Opened) {
        return Fail(why, status, code, error);
    }
    std::size_t size = 0;
    why = detail::CheckJournalFile(file, use, created, size, code);
    if (why == JournalOpen::Opened && !created) {
        why = Recognise(file, size, header, code);
    }
    if (why == JournalOpen::Opened && use == detail::JournalUse::Hold && !detail::ReserveJournalFile(file, reserve, code)) {
        why = JournalOpen::NoSpace;
    }
    return Finish(why, file, created, path, use == detail::JournalUse::Read, status, code, error);
}

}  // namespace

JournalHandle OpenJournal(const std::wstring& path, const std::string& header, std::size_t reserve,
                          JournalOpen& status, std::wstring* error)
{
    return Open(path, detail::JournalUse::Hold, header, reserve, status, error);
}

JournalHandle OpenJournalToRead(const std::wstring& path, const std::string& header, JournalOpen& status,
                                std::wstring* error)
{
    return Open(path, detail::JournalUse::Read, header, 0, status, error);
}

bool JournalHeld(JournalHandle journal) noexcept
{
    return detail::JournalFileHeld(FileOf(journal), static_cast<const Journal*>(journal)->path);
}

bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit)
{
    const detail::JournalFile file = FileOf(journal);
    std::size_t size = 0;
    if (!detail::JournalFileSize(file, size)) {
        return false;
    }
    // No more room than the file has, whatever a record's lengths claim.
    std::string bytes(size < limit ? size : limit, '\0');
    std::size_t got = 0;
    detail::SystemCode code = 0;
    if (!detail::ReadJournalFile(file, &bytes[0], bytes.size(), 0, got, code)) {
        return false;
    }
    bytes.resize(got);
    contents.swap(bytes);
    return true;
}

bool ReserveJournal(JournalHandle journal, std::size_t size) noexcept
{
    detail::SystemCode code = 0;
    return detail::ReserveJournalFile(FileOf(journal), size, code);
}

bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept
{
    return detail::WriteJournalFile(FileOf(journal), static_cast<const char*>(bytes), size);
}

void CloseJournal(JournalHandle journal) noexcept
{
    if (Journal* open = static_cast<Journal*>(journal)) {
        detail::CloseJournalFile(open->file);
        delete open;
    }
}

}  // namespace zant::os
