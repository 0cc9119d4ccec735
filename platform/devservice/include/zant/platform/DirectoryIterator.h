// Iteration over the entries of one directory.
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <memory>
#include <string>

namespace zant {

/// One entry of a directory as the iterator reports it.
class ZANT_DEVSERVICE_API DirectoryEntry {
public:
    /// File: a regular file, after following a link. Directory: a directory, after following a
    /// link. Other: anything else (FIFO, socket, device, broken link), which callers never open.
    enum class Kind { File, Directory, Other };

    DirectoryEntry() = default;
    DirectoryEntry(std::wstring name, std::wstring fullName, Kind kind);

    /// The last path component, extension included.
    const std::wstring& GetName() const noexcept { return m_name; }
    /// The complete path: the iterated directory joined with the name.
    const std::wstring& GetFullName() const noexcept { return m_fullName; }
    Kind GetKind() const noexcept { return m_kind; }
    bool IsFile() const noexcept { return m_kind == Kind::File; }
    bool IsDirectory() const noexcept { return m_kind == Kind::Directory; }

private:
    friend class DirectoryIterator;  // reads each entry into the storage of the last one

    std::wstring m_name;
    std::wstring m_fullName;
    Kind m_kind = Kind::Other;
};

/// Yields every entry of a directory once, in the order the file system gives them ("." and
/// ".." are not among them). A directory that cannot be read yields nothing; an error while
/// reading ends the iteration. Never throws. Copies share one position.
class ZANT_DEVSERVICE_API DirectoryIterator {
public:
    /// The end iterator.
    DirectoryIterator() noexcept;
    explicit DirectoryIterator(const std::wstring& directory);
    ~DirectoryIterator();
    DirectoryIterator(const DirectoryIterator&) noexcept;
    DirectoryIterator& operator=(const DirectoryIterator&) noexcept;

    DirectoryIterator& operator++();
    /// The current entry; valid until the iterator moves.
    const DirectoryEntry* operator->() const noexcept;
    const DirectoryEntry& operator*() const noexcept;

    bool operator==(const DirectoryIterator& other) const noexcept;
    bool operator!=(const DirectoryIterator& other) const noexcept { return !(*this == other); }

    /// True when the system could not list the directory, or stopped listing it with an error:
    /// the iteration then ended early (or yielded nothing) although entries may remain.
    bool Failed() const noexcept { return m_failed; }

private:
    struct State;
    std::shared_ptr<State> m_state;  // null at the end
    bool m_failed = false;
};

}  // namespace zant
