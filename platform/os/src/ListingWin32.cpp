// Win32 backend of the OS layer's directory listings, over std::filesystem: Windows has no opens
// relative to a directory handle, so every entry is reached by its full path.
#include "zant/os/OsLayer.h"

#include "FilesWin32.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace zant::os {

namespace {

struct Listing {
    std::filesystem::directory_iterator position;  // stands on the entry to give next
    bool failed = false;                           // the listing ended on an error
    std::wstring path;                             // the directory as given
    std::wstring last;                             // the full path of the entry given last
};

}  // namespace

DirectoryHandle OpenDirectory(const std::wstring& directory)
{
    std::error_code error;
    auto listing = std::make_unique<Listing>();
    listing->position = std::filesystem::directory_iterator(std::filesystem::path(directory), error);
    if (error) {
        return nullptr;
    }
    listing->path = directory;
    return listing.release();
}

// Windows has no opens relative to a directory handle: the listed directory is opened by its path.
DirectoryHandle OpenListedDirectory(DirectoryHandle, const std::wstring& path)
{
    return OpenDirectory(path);
}

bool ReadDirectory(DirectoryHandle listing, std::wstring& name, std::wstring& fullName, PathKind& kind)
{
    if (listing == nullptr) {
        return false;
    }
    Listing& state = *static_cast<Listing*>(listing);
    auto& position = state.position;
    std::error_code error;
    if (position == std::filesystem::directory_iterator()) {
        return false;
    }
    const std::filesystem::directory_entry& current = *position;
    PathKind found = PathKind::Other;
    if (current.is_regular_file(error)) {
        found = PathKind::File;
    } else if (!error && current.is_directory(error)) {
        found = PathKind::Directory;
    }
    std::wstring wideName = current.path().filename().native();
    fullName = current.path().native();
    state.last = fullName;
    name.swap(wideName);
    kind = found;
    // It steps on after giving the entry; an error there ends the listing at the next call.
    position.increment(error);
    if (error) {
        position = std::filesystem::directory_iterator();
        state.failed = true;
    }
    return true;
}

bool ReadDirectoryName(DirectoryHandle listing, std::wstring& name, PathKind& kind)
{
    std::wstring fullName;
    return ReadDirectory(listing, name, fullName, kind);
}

void ListedPath(DirectoryHandle listing, std::wstring& path)
{
    if (listing == nullptr) {
        path.clear();
        return;
    }
    path = static_cast<const Listing*>(listing)->last;
}

bool DirectoryFailed(DirectoryHandle listing) noexcept
{
    return listing != nullptr && static_cast<const Listing*>(listing)->failed;
}

void CloseDirectory(DirectoryHandle listing) noexcept
{
    delete static_cast<Listing*>(listing);
}

std::string DirectoryIdentity(DirectoryHandle listing)
{
    return listing == nullptr ? std::string() : FileIdentity(static_cast<const Listing*>(listing)->path);
}

namespace {

bool ReadListed(DirectoryHandle listing, std::string& buffer, std::size_t& size, FileStatus* status)
{
    const Listing* const state = static_cast<const Listing*>(listing);
    std::string contents;
    if (state == nullptr || state->last.empty() || !ReadRegularFile(state->last, contents, status)) {
        return false;
    }
    buffer.swap(contents);
    size = buffer.size();
    return true;
}

}  // namespace

bool ReadListedFile(DirectoryHandle listing, std::string& buffer, std::size_t& size)
{
    return ReadListed(listing, buffer, size, nullptr);
}

bool ReadListedFile(DirectoryHandle listing, std::string& buffer, std::size_t& size, FileStatus& status)
{
    return ReadListed(listing, buffer, size, &status);
}

bool ListedFileStatus(DirectoryHandle listing, FileStatus& status)
{
    const Listing* const state = static_cast<const Listing*>(listing);
    return state != nullptr && !state->last.empty() && QueryFileStatus(state->last, status);
}

PathKind QueryPathKindIn(DirectoryHandle, const std::wstring& path)
{
    return QueryPathKind(path);
}

}  // namespace zant::os
