// Directory iteration over the OS layer's listings, reporting every error as the end.
#include "zant/platform/DirectoryIterator.h"

#include "zant/os/OsLayer.h"

#include <utility>

namespace zant {

DirectoryEntry::DirectoryEntry(std::wstring name, std::wstring fullName, Kind kind)
    : m_name(std::move(name)), m_fullName(std::move(fullName)), m_kind(kind)
{
}

struct DirectoryIterator::State {
    os::DirectoryHandle listing = nullptr;
    DirectoryEntry entry;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { os::CloseDirectory(listing); }

    // Reads the next entry; false at the end.
    bool Load()
    {
        // Into the last entry's texts, whose storage is reused: an entry is valid until the
        // next step anyway.
        os::PathKind kind = os::PathKind::Other;
        if (!os::ReadDirectory(listing, entry.m_name, entry.m_fullName, kind)) {
            return false;
        }
        // The OS layer follows links, so a link to a file counts as a file; a FIFO stays "other".
        const DirectoryEntry::Kind entryKind = kind == os::PathKind::File        ? DirectoryEntry::Kind::File
                                               : kind == os::PathKind::Directory ? DirectoryEntry::Kind::Directory
                                                                                 : DirectoryEntry::Kind::Other;
        entry.m_kind = entryKind;
        return true;
    }
};

DirectoryIterator::DirectoryIterator() noexcept = default;

DirectoryIterator::DirectoryIterator(const std::wstring& directory)
{
    try {
        auto state = std::make_shared<State>();
        state->listing = os::OpenDirectory(directory);
        m_failed = state->listing == nullptr;
        if (!m_failed && state->Load()) {
            m_state = std::move(state);
        } else if (!m_failed) {
            m_failed = os::DirectoryFailed(state->listing);
        }
    } catch (...) {
        m_state.reset();
        m_failed = true;
    }
}

DirectoryIterator::~DirectoryIterator() = default;
DirectoryIterator::DirectoryIterator(const DirectoryIterator&) noexcept = default;
DirectoryIterator& DirectoryIterator::operator=(const DirectoryIterator&) noexcept = default;

DirectoryIterator& DirectoryIterator::operator++()
{
    if (!m_state) {
        return *this;
    }
    try {
        if (!m_state->Load()) {
            m_failed = os::DirectoryFailed(m_state->listing);
            m_state.reset();
        }
    } catch (...) {
        m_state.reset();
        m_failed = true;
    }
    return *this;
}

const DirectoryEntry* DirectoryIterator::operator->() const noexcept
{
    return m_state ? &m_state->entry : nullptr;
}

const DirectoryEntry& DirectoryIterator::operator*() const noexcept
{
    return *operator->();
}

bool DirectoryIterator::operator==(const DirectoryIterator& other) const noexcept
{
    return m_state == other.m_state;
}

}  // namespace zant
