// Finding descriptors: the depth-first walk of a configuration directory.
#include "zant/addin/internal/DescriptorWalk.h"
#include "zant/addin/internal/DescriptorCache.h"

#include "Warnings.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

#include <new>

namespace zant::detail {
namespace {

// One descriptor, read by `reading` (from `listing`'s last entry when it is not null) into
// `record`, which is reused from descriptor to descriptor, with why it did not read into `failure`.
void Visit(const std::wstring& path, DescriptorReading& reading, os::DirectoryHandle listing,
           DescriptorRecord& record, ReadFailure& failure, DescriptorVisitor& visitor)
{
    visitor.Visiting(path);
    const ReadOutcome read = reading.ReadListed(listing, path, record, &failure);
    if (read != ReadOutcome::Read) {
        const DescriptorOutcome outcome =
            read == ReadOutcome::ModuleMissing ? DescriptorOutcome::ModuleMissing : DescriptorOutcome::Unreadable;
        if (outcome == DescriptorOutcome::ModuleMissing) {
            detail::WarnAbout(record.id, warnings::Warning::DescriptorUnreadable, {path});  // the add-in it names
        } else {
            detail::Warn(warnings::Warning::DescriptorUnreadable, {path});
        }
        visitor.Visited(path, outcome, read, record, failure);
        return;
    }
    std::wstring message;
    if (!visitor.Register(record, message)) {
        // RegisterAddin's text, unchanged; the visitor left the id as it was read.
        detail::WarnText(warnings::Warning::DuplicateId, message, {record.id});
        visitor.Visited(path, DescriptorOutcome::Duplicate, read, record, failure);
        return;
    }
    visitor.Visited(path, DescriptorOutcome::Registered, read, record, failure);
}

}  // namespace

void VisitDescriptor(const std::wstring& path, const std::wstring& executableDirectory, DescriptorVisitor& visitor)
{
    DescriptorReading reading(executableDirectory, false);
    DescriptorRecord record;
    ReadFailure failure;
    Visit(path, reading, nullptr, record, failure, visitor);
}

namespace {

// What one walk carries from directory to directory.
struct Walk {
    DescriptorVisitor& visitor;
    // The identities of the directories this walk has entered. A directory link back up the
    // tree then ends the descent instead of recursing without end, and links that fan out (each
    // level linking twice to the next) cost one visit per directory instead of one per path.
    WStringSet walked;
    // The executable's directory held open: each module check is a lookup relative to it.
    DescriptorReading reading;
    DescriptorRecord record;
    ReadFailure failure;  // why the descriptor at hand did not read
    std::wstring path;    // the full path of the entry at hand, its storage kept from entry to entry
};

struct ListingCloser {
    os::DirectoryHandle listing;
    ~ListingCloser() { os::CloseDirectory(listing); }
};

// The next entry's name and kind; false at the end, and when the listing cannot go on (it then
// counts as failed).
bool NextEntry(os::DirectoryHandle listing, std::wstring& name, os::PathKind& kind, bool& failed)
{
    try {
        return os::ReadDirectoryName(listing, name, kind);
    } catch (const std::bad_alloc&) {
        failed = true;
        return false;
    }
}

// The full path of the entry at hand into `path`; false when it cannot be made, and then the
// listing counts as failed, as when the next entry cannot be read.
bool EntryPath(os::DirectoryHandle listing, std::wstring& path, bool& failed)
{
    try {
        os::ListedPath(listing, path);
        return true;
    } catch (const std::bad_alloc&) {
        failed = true;
        return false;
    }
}

// `directory` is opened relative to `parent`'s last entry, which names it, when `parent` is
// not null: the kernel then walks no path again.
void WalkBelow(const std::wstring& directory, os::DirectoryHandle parent, Walk& walk)
{
    os::DirectoryHandle listing = nullptr;
    try {
        listing = parent != nullptr ? os::OpenListedDirectory(parent, directory) : os::OpenDirectory(directory);
    } catch (const std::bad_alloc&) {
        listing = nullptr;
    }
    const ListingCloser closer{listing};
    // An open listing is a directory, and its identity (device and file number) costs one status
    // query of the open directory. Only a directory that would not open is looked up by path:
    // whether it is there at all, and what it is.
    std::wstring identity;
    if (listing == nullptr) {
        if (!FileInfo(directory).IsDirectory()) {
            detail::Warn(warnings::Warning::DirectoryMissing, {directory});
            return;
        }
        identity = StringUtil::ToWString(os::FileIdentity(directory));
    } else {
        identity = StringUtil::ToWString(os::DirectoryIdentity(listing));
    }
    // Its canonical path, needed only where the system gives no identity, costs one query per
    // component of the path, which a deep tree pays at every level.
    if (identity.empty()) {
        identity = FilePath::GetCanonicalPath(directory);
    }
    if (!identity.empty() && !walk.walked.insert(identity).second) {
        return;
    }

    bool failed = listing == nullptr;
    std::wstring name;
    os::PathKind kind = os::PathKind::Other;
    while (!failed && NextEntry(listing, name, kind, failed)) {
        if (name.size() <= 2 && (name == L"." || name == L"..")) {
            continue;  // the OS layer leaves them out already; a listing of another kind might not
        }
        const bool descriptorName = StringUtil::EndWith(name, L".addin");
        if (kind == os::PathKind::File && descriptorName) {
            if (EntryPath(listing, walk.path, failed)) {
                Visit(walk.path, walk.reading, listing, walk.record, walk.failure, walk.visitor);
            }
        } else if (kind == os::PathKind::Directory) {
            WalkBelow(FilePath::Combine(directory, name), listing, walk);
        } else if (kind != os::PathKind::File && descriptorName) {
            // Listed under a descriptor's name but not there to read: a link to nothing, a file
            // removed meanwhile, or a path past what the system's file functions reach. Any other
            // entry that is neither file nor directory is skipped, as any other name is.
            if (EntryPath(listing, walk.path, failed) && !FileInfo(walk.path).Exists()) {
                detail::Warn(warnings::Warning::DescriptorUnreachable, {walk.path});
            }
        }
    }
    // A directory the system would not list (no permission, a path past what the system's file
    // functions reach) may hold descriptors: it is not passed over in silence.
    if (failed || os::DirectoryFailed(listing)) {
        detail::Warn(warnings::Warning::DirectoryNotListed, {directory});
    }
}

}  // namespace

void WalkDescriptors(const std::wstring& directory, const std::wstring& executableDirectory,
                     DescriptorVisitor& visitor, DescriptorCache* cache)
{
    // A walk the cache does not take (one run from a warning handler during another) reads
    // every file. The cache's walk ends however this one does.
    struct CacheWalk {
        DescriptorCache* cache;
        ~CacheWalk()
        {
            if (cache != nullptr) {
                cache->EndWalk();
            }
        }
    } cacheWalk{cache != nullptr && cache->BeginWalk(directory) ? cache : nullptr};
    Walk walk{visitor, WStringSet(), DescriptorReading(executableDirectory, true, cacheWalk.cache), DescriptorRecord(),
              ReadFailure(), std::wstring()};
    WalkBelow(directory, nullptr, walk);
}

}  // namespace zant::detail
