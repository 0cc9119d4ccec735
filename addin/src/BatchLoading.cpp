// Batch loading: read every descriptor first, then the intrinsic pass and the start-up pass.
#include "zant/addin/AddinManager.h"

#include "EntryGuard.h"
#include "ExecutableDirectory.h"
#include "LoadProgress.h"
#include "SearchPath.h"
#include "Warnings.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"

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
    for (const std::wstring& directory : directories) {
        ReadAddins(directory);
    }
    const WStringMap<AddinInfo> pendingAddins = TakeBatchCandidates(kSetMissingModule);
    LoadBatch(pendingAddins, kSetIntrinsicFailed, kSetStartUpFailed);
    return Succeeded;
}

AddinResult AddinManager::LoadAddins(const std::wstring& directory)
{
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kLoadAddins);
    const std::wstring executableDirectory = detail::GetExecutableDirectory();
    ReadAddins(FilePath::GetAbsolutePath(directory, executableDirectory));
    const WStringMap<AddinInfo> pendingAddins = TakeBatchCandidates(kDirectoryMissingModule);

    const detail::EnvironmentVariableGuard teighaPath(
        detail::PathVariable(), detail::PrependToPath(FilePath::Combine(executableDirectory, L"Teigha")));
    const detail::EnvironmentVariableGuard translatorPath(
        detail::PathVariable(), detail::PrependToPath(FilePath::Combine(executableDirectory, L"FormatTranslator")));
    LoadBatch(pendingAddins, kDirectoryIntrinsicFailed, kDirectoryStartUpFailed);
    return Succeeded;
}

// Every registered add-in that is not loaded is a candidate; a missing module file is warned
// about for every record, candidate or not, and does not change the choice.
WStringMap<AddinInfo> AddinManager::TakeBatchCandidates(int missingModuleLine) const
{
    WStringMap<AddinInfo> pendingAddins;
    for (const auto& entry : m_addins) {
        const AddinInfo& info = entry.second;
        if (!IsAddinInitialized(entry.first)) {
            pendingAddins[entry.first] = info;
        }
        const std::wstring modulePath = info.GetModulePath();
        if (!FileInfo(modulePath).IsFile()) {
            detail::Warn(missingModuleLine, detail::kLoadAddins, modulePath + detail::kModuleMissing);
        }
    }
    return pendingAddins;
}

void AddinManager::LoadBatch(const WStringMap<AddinInfo>& pendingAddins, int intrinsicFailedLine, int startUpFailedLine)
{
    detail::BatchProgress batch(pendingAddins, m_intrinsicAddinIds);  // tells the observer, if any
    for (const std::wstring& id : m_intrinsicAddinIds) {
        const auto candidate = pendingAddins.find(id);
        if (candidate == pendingAddins.end() || m_loadingAddinIds.count(id) != 0) {
            continue;  // loaded before the batch, or (in a batch run by add-in code) being loaded
        }
        const AddinInfo& info = candidate->second;
        const detail::StepContext turn = batch.Next(AddinLoadKind::Intrinsic);
        if (batch.PassOver(info, turn)) {
            continue;  // disabled: warned about once, not tried
        }
        if (detail::ObservedLoad(info, turn, [&] { return LoadAddin(info); }) != Succeeded) {
            detail::Warn(intrinsicFailedLine, detail::kLoadAddins,
                         candidate->second.GetModulePath() + detail::kAddinFailed);
        }
    }

    for (const auto& candidate : pendingAddins) {
        const std::wstring& id = candidate.first;
        if (IsIntrinsicAddin(id) || !IsLoadAtStartUpAddin(id)) {
            continue;
        }
        // A batch run from add-in code while this add-in's load is under way further up the
        // stack: that load goes on, and asking for it here could only be refused.
        if (m_loadingAddinIds.count(id) != 0) {
            continue;
        }
        const AddinInfo& info = candidate.second;
        const detail::StepContext turn = batch.Next(AddinLoadKind::StartUp);
        if (batch.PassOver(info, turn)) {
            continue;
        }
        // A second attempt at once: a load that failed only for want of the event has already
        // entered the table and now succeeds.
        if (detail::ObservedLoad(info, turn, [&] { return LoadAddin(info); }) == Succeeded ||
            detail::ObservedLoad(info, turn.Again(), [&] { return LoadAddin(info); }) == Succeeded) {
            continue;
        }
        detail::Warn(startUpFailedLine, detail::kLoadAddins, candidate.second.GetModulePath() + detail::kAddinFailed);
    }
}

}  // namespace zant
