// Directory iteration over std::filesystem, reporting every error as the end.
#include "zant/platform/DirectoryIterator.h"

#include "zant/os/OsLayer.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace zant {
namespace fs = std::filesystem;

DirectoryEntry::DirectoryEntry(std::wstring name, std::wstring fullName, Kind kind)
    : m_name(std::move(name)), m_fullName(std::move(fullName)), m_kind(kind)
{
}

struct DirectoryIterator::State {
    fs::directory_iterator position;
    DirectoryEntry entry;

    // Reads the entry under `position`; false at the end.
    bool Load()
    {
        if (position == fs::directory_iterator()) {
            return false;
        }
        const fs::directory_entry& current = *position;
        // The entry's own test uses the type the directory listing gave, which saves a status
        // query per entry; for a link (or a listing without types) it queries the status,
        // following the link, so a link to a file counts as a file. A FIFO stays "other".
        std::error_code error;
        DirectoryEntry::Kind kind = DirectoryEntry::Kind::Other;
        if (current.is_regular_file(error)) {
            kind = DirectoryEntry::Kind::File;
        } else if (!error && current.is_directory(error)) {
            kind = DirectoryEntry::Kind::Directory;
        }
        entry = DirectoryEntry(os::FromNativePath(current.path().filename()), os::FromNativePath(current.path()), kind);
        return true;
    }
};

DirectoryIterator::DirectoryIterator() noexcept = default;

DirectoryIterator::DirectoryIterator(const std::wstring& directory)
{
    try {
        auto state = std::make_shared<State>();
        std::error_code error;
        state->position = fs::directory_iterator(os::ToNativePath(directory), error);
        if (!error && state->Load()) {
            m_state = std::move(state);
        }
    } catch (...) {
        m_state.reset();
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
        std::error_code error;
        m_state->position.increment(error);
        if (error || !m_state->Load()) {
            m_state.reset();
        }
    } catch (...) {
        m_state.reset();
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
