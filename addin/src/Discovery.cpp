// Finding descriptors: the depth-first walk of a configuration directory.
#include "zant/addin/AddinManager.h"

#include "Warnings.h"
#include "zant/platform/DirectoryIterator.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

namespace zant {
namespace {

constexpr int kLineMissingDirectory = 366;
constexpr int kLineNotRegistered = 386;
constexpr int kLineReadFailed = 390;

constexpr const wchar_t kFromDescriptor[] = L"从Addin配置文件";      // from the Addin configuration file ...
constexpr const wchar_t kReadFailed[] = L"中读取Addin信息失败";      // ... reading the Addin information failed

}  // namespace

void AddinManager::ReadAddins(const std::wstring& directory)
{
    WStringSet walked;
    ReadAddinsBelow(directory, walked);
}

// `walked` holds the canonical paths of the directories this walk has entered. A directory link
// back up the tree then ends the descent instead of recursing without end, and links that fan out
// (each level linking twice to the next) cost one visit per directory instead of one per path.
void AddinManager::ReadAddinsBelow(const std::wstring& directory, WStringSet& walked)
{
    if (!FileInfo(directory).IsDirectory()) {
        detail::Warn(kLineMissingDirectory, detail::kReadAddins, directory + detail::kDoesNotExist);
        return;
    }
    const std::wstring canonical = FilePath::GetCanonicalPath(directory);
    if (!canonical.empty() && !walked.insert(canonical).second) {
        return;
    }

    for (DirectoryIterator entry(directory), end; entry != end; ++entry) {
        const std::wstring& name = entry->GetName();
        if (name == L"." || name == L"..") {
            continue;
        }
        if (entry->IsFile() && StringUtil::EndWith(name, L".addin")) {
            bool valid = false;
            const AddinInfo info = ReadAddin(entry->GetFullName(), valid);
            if (!valid) {
                detail::Warn(kLineReadFailed, detail::kReadAddins, kFromDescriptor + entry->GetFullName() + kReadFailed);
                continue;
            }
            std::wstring message;
            if (!RegisterAddin(info, message)) {
                detail::Warn(kLineNotRegistered, detail::kReadAddins, message);
            }
        } else if (entry->IsDirectory()) {
            ReadAddinsBelow(FilePath::Combine(directory, name), walked);
        }
    }
}

}  // namespace zant
