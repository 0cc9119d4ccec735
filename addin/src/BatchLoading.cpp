// Batch loading: read every descriptor first, then the intrinsic pass and the start-up pass.
#include "zant/addin/AddinManager.h"

#include "AddinCode.h"
#include "EntryGuard.h"
#include "ExecutableDirectory.h"
#include "LoadProgress.h"
#include "SearchPath.h"
#include "Warnings.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"

#include <algorithm>
#include <vector>

namespace zant {
namespace {

// Warning lines (missing module, intrinsic failure, start-up failure) of the overload that takes
// a set of directories and of the one that takes one directory.
constexpr int kSetMissingModule = 413, kSetIntrinsicFailed = 421, kSetStartUpFailed = 434;
constexpr int kDirectoryMissingModule = 457, kDirectoryIntrinsicFailed = 475, kDirectoryStartUpFailed = 488;

}  // namespace

AddinResult AddinManager::LoadAddins(const WStringSet& directories)
{
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kLoadAddins);
    if (!inside) {
        return Refused;
    }
    const detail::CancellationHold hold(m_addinCodeCancellable);
    for (const std::wstring& directory : directories) {
        ReadDescriptors(directory);
    }
    const BatchCandidates pendingAddins = TakeBatchCandidates(kSetMissingModule);
    LoadBatch(pendingAddins, kSetIntrinsicFailed, kSetStartUpFailed);
    return Succeeded;
}

AddinResult AddinManager::LoadAddins(const std::wstring& directory)
{
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kLoadAddins);
    if (!inside) {
        return Refused;
    }
    const detail::CancellationHold hold(m_addinCodeCancellable);
    const std::wstring executableDirectory = detail::GetExecutableDirectory();
    ReadDescriptors(FilePath::GetAbsolutePath(directory, executableDirectory));
    const BatchCandidates pendingAddins = TakeBatchCandidates(kDirectoryMissingModule);

    // "Teigha" in front, then "FormatTranslator" in front of that: F;T;P, set at once, since
    // nothing runs between the two settings that could see the first; P again on the way out.
    detail::SearchPathScope searchPath;
    searchPath.PutInFront(detail::PrependToPathValue(FilePath::Combine(executableDirectory, L"FormatTranslator"),
                                                     FilePath::Combine(executableDirectory, L"Teigha")));
    LoadBatch(pendingAddins, kDirectoryIntrinsicFailed, kDirectoryStartUpFailed);
    return Succeeded;
}

// Every registered add-in that is not loaded is a candidate; a missing module file is warned
// about for every record, candidate or not, and does not change the choice. The candidates are
// the registry's own records: no operation changes or removes one, so holding them by address
// is holding the records as they were when the batch took them.
AddinManager::BatchCandidates AddinManager::TakeBatchCandidates(int missingModuleLine) const
{
    BatchCandidates pendingAddins;
    pendingAddins.reserve(m_addins.size());
    // Both tables are ordered alike: one walk along the loaded-module table answers "is it
    // loaded" for every record. A warning handler may load or unload add-ins, so after a warning
    // the walk finds its place again.
    const Utf16Less less;
    auto loaded = m_addinModules.begin();
    bool warned = false;
    for (const auto& entry : m_addins) {
        if (warned) {
            loaded = m_addinModules.lower_bound(entry.first);
            warned = false;
        }
        while (loaded != m_addinModules.end() && less(loaded->first, entry.first)) {
            ++loaded;
        }
        if (loaded == m_addinModules.end() || less(entry.first, loaded->first)) {
            pendingAddins.push_back(&entry);
        }
        const std::wstring modulePath = entry.second.GetModulePath();
        if (!FileInfo(modulePath).IsFile()) {
            warned = true;
            detail::WarnRow(missingModuleLine, detail::kLoadAddins, {modulePath});
        }
    }
    return pendingAddins;
}

namespace {

// The candidate of that id, or null; the candidates are ascending by id.
const WStringMap<AddinInfo>::value_type* FindCandidate(const std::vector<const WStringMap<AddinInfo>::value_type*>& candidates,
                                                      const std::wstring& id)
{
    const Utf16Less less;
    const auto found = std::lower_bound(candidates.begin(), candidates.end(), id,
                                        [&less](const auto* candidate, const std::wstring& key) { return less(candidate->first, key); });
    return found == candidates.end() || less(id, (*found)->first) ? nullptr : *found;
}

}  // namespace

void AddinManager::LoadBatch(const BatchCandidates& pendingAddins, int intrinsicFailedLine, int startUpFailedLine)
{
    detail::BatchProgress batch(pendingAddins);  // tells the observer, if any
    batch.Run([&] {
        for (const std::wstring& id : m_intrinsicAddinIds) {
            const auto* candidate = FindCandidate(pendingAddins, id);
            if (candidate == nullptr || m_loadingAddinIds.count(id) != 0) {
                continue;  // loaded before the batch, or (in a batch run by add-in code) being loaded
            }
            const AddinInfo& info = candidate->second;
            const detail::StepContext turn = batch.Next(AddinLoadKind::Intrinsic);
            if (batch.PassOver(info, turn)) {
                continue;  // disabled: warned about once, not tried
            }
            if (detail::ObservedLoad(info, turn, [&] { return LoadRecord(info); }) != Succeeded) {
                detail::WarnRow(intrinsicFailedLine, detail::kLoadAddins, {info.GetModulePath()});
            }
        }

        for (const auto* candidate : pendingAddins) {
            const std::wstring& id = candidate->first;
            const AddinInfo& info = candidate->second;
            // The record in hand is the one the registry would give for its id.
            if (info.IsIntrinsic() || !info.IsLoadAtStartUp()) {
                continue;
            }
            // A batch run from add-in code while this add-in's load is under way further up the
            // stack: that load goes on, and asking for it here could only be refused.
            if (m_loadingAddinIds.count(id) != 0) {
                continue;
            }
            const detail::StepContext turn = batch.Next(AddinLoadKind::StartUp);
            if (batch.PassOver(info, turn)) {
                continue;
            }
            // A second attempt at once: a load that failed only for want of the event has already
            // entered the table and now succeeds.
            if (detail::ObservedLoad(info, turn, [&] { return LoadRecord(info); }) == Succeeded ||
                detail::ObservedLoad(info, turn.Again(), [&] { return LoadRecord(info); }) == Succeeded) {
                continue;
            }
            detail::WarnRow(startUpFailedLine, detail::kLoadAddins, {info.GetModulePath()});
        }
    });
}

}  // namespace zant
