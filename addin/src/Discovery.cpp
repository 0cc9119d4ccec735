// Finding descriptors: the depth-first walk of a configuration directory.
#include "zant/addin/DescriptorWalk.h"

#include "Warnings.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/DirectoryIterator.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

namespace zant::detail {
namespace {



}  // namespace

void VisitDescriptor(const std::wstring& path, const std::wstring& executableDirectory, DescriptorVisitor& visitor)
{
    visitor.Visiting(path);
    DescriptorRecord record;
    const ReadOutcome read = ReadDescriptorFile(path, executableDirectory, record);
    if (read != ReadOutcome::Read) {
        detail::Warn(warnings::Warning::DescriptorUnreadable, {path});
        visitor.Visited(path, read == ReadOutcome::ModuleMissing ? DescriptorOutcome::ModuleMissing
                                                                 : DescriptorOutcome::Unreadable,
                        read, record);
        return;
    }
    std::wstring message;
    if (!visitor.Register(record, message)) {
        detail::WarnText(warnings::Warning::DuplicateId, message);  // RegisterAddin's text, unchanged
        visitor.Visited(path, DescriptorOutcome::Duplicate, read, record);
        return;
    }
    visitor.Visited(path, DescriptorOutcome::Registered, read, record);
}

namespace {

// `walked` holds the identities of the directories this walk has entered. A directory link
// back up the tree then ends the descent instead of recursing without end, and links that fan out
// (each level linking twice to the next) cost one visit per directory instead of one per path.
void WalkBelow(const std::wstring& directory, const std::wstring& executableDirectory, DescriptorVisitor& visitor,
               WStringSet& walked)
{
    if (!FileInfo(directory).IsDirectory()) {
        detail::Warn(warnings::Warning::DirectoryMissing, {directory});
        return;
    }
    // The directory's identity (device and file number) costs one status query; its canonical
    // path, needed only where the system gives no identity, costs one per component of the path,
    // which a deep tree pays at every level.
    std::wstring identity = StringUtil::ToWString(os::FileIdentity(directory));
    if (identity.empty()) {
        identity = FilePath::GetCanonicalPath(directory);
    }
    if (!identity.empty() && !walked.insert(identity).second) {
        return;
    }

    DirectoryIterator entry(directory);
    for (const DirectoryIterator end; entry != end; ++entry) {
        const std::wstring& name = entry->GetName();
        if (name == L"." || name == L"..") {
            continue;
        }
        if (entry->IsFile() && StringUtil::EndWith(name, L".addin")) {
            VisitDescriptor(entry->GetFullName(), executableDirectory, visitor);
        } else if (entry->IsDirectory()) {
            WalkBelow(FilePath::Combine(directory, name), executableDirectory, visitor, walked);
        } else if (!entry->IsFile() && StringUtil::EndWith(name, L".addin") && !FileInfo(entry->GetFullName()).Exists()) {
            // Listed under a descriptor's name but not there to read: a link to nothing, a file
            // removed meanwhile, or a path past what the system's file functions reach. Any other
            // entry that is neither file nor directory is skipped, as any other name is.
            detail::Warn(warnings::Warning::DescriptorUnreachable, {entry->GetFullName()});
        }
    }
    // A directory the system would not list (no permission, a path past what the system's file
    // functions reach) may hold descriptors: it is not passed over in silence.
    if (entry.Failed()) {
        detail::Warn(warnings::Warning::DirectoryNotListed, {directory});
    }
}

}  // namespace

void WalkDescriptors(const std::wstring& directory, const std::wstring& executableDirectory,
                     DescriptorVisitor& visitor)
{
    WStringSet walked;
    WalkBelow(directory, executableDirectory, visitor, walked);
}

}  // namespace zant::detail
