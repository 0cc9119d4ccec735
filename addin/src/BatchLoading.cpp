// Batch loading: read every descriptor first, then the intrinsic pass and the start-up pass.
#include "zant/addin/AddinManager.h"

#include "AddinCode.h"
#include "ManagerState.h"
#include "Warnings.h"
#include "zant/addin/internal/ExecutableDirectory.h"
#include "zant/addin/internal/SearchPath.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"

#include <algorithm>
#include <vector>

namespace zant {

AddinResult AddinManager::LoadAddins(const WStringSet& directories)
{
    const detail::EntryGuard inside(m_state->owner, detail::kLoadAddins);
    if (!inside) {
        return Refused;
    }
    const detail::CancellationHold hold(m_state->addinCodeCancellable);
    for (const std::wstring& directory : directories) {
        ReadDescriptors(directory);
    }
    // Written before any add-in code runs, which may end the process.
    m_state->descriptorCache.Flush(detail::kLoadAddins);
    using warnings::Warning;
    const detail::BatchCandidates pendingAddins = m_state->TakeBatchCandidates(Warning::SetModuleMissing);
    m_state->LoadBatch(pendingAddins, Warning::SetIntrinsicFailed, Warning::SetStartUpFailed);
    return Succeeded;
}

AddinResult AddinManager::LoadAddins(const std::wstring& directory)
{
    const detail::EntryGuard inside(m_state->owner, detail::kLoadAddins);
    if (!inside) {
        return Refused;
    }
    const detail::CancellationHold hold(m_state->addinCodeCancellable);
    const std::wstring executableDirectory = detail::GetExecutableDirectory();
    ReadDescriptors(FilePath::GetAbsolutePath(directory, executableDirectory));
    m_state->descriptorCache.Flush(detail::kLoadAddins);
    using warnings::Warning;
    const detail::BatchCandidates pendingAddins = m_state->TakeBatchCandidates(Warning::DirectoryModuleMissing);

    // "Teigha" in front, then "FormatTranslator" in front of that: F;T;P, set at once, since
    // nothing runs between the two settings that could see the first; P again on the way out.
    detail::SearchPathScope searchPath;
    searchPath.PutInFront(detail::PrependToPathValue(FilePath::Combine(executableDirectory, L"FormatTranslator"),
                                                     FilePath::Combine(executableDirectory, L"Teigha")));
    m_state->LoadBatch(pendingAddins, Warning::DirectoryIntrinsicFailed, Warning::DirectoryStartUpFailed);
    return Succeeded;
}

namespace detail {

// Every registered add-in that is not loaded is a candidate; a missing module file is warned
// about for every record, candidate or not, and does not change the choice. The candidates are
// the registry's own records: no operation changes or removes one, so holding them by address
// is holding the records as they were when the batch took them.
BatchCandidates ManagerState::TakeBatchCandidates(warnings::Warning missingModule) const
{
    const WStringMap<AddinInfo>& addins = m_manager.m_addins;
    const WStringMap<ModuleHandle>& modules = m_manager.m_addinModules;
    BatchCandidates pendingAddins;
    pendingAddins.reserve(addins.size());
    // Both tables are ordered alike: one walk along the loaded-module table answers "is it
    // loaded" for every record. A warning handler may load or unload add-ins, so after a warning
    // the walk finds its place again.
    const Utf16Less less;
    auto loaded = modules.begin();
    bool warned = false;
    for (const auto& entry : addins) {
        if (warned) {
            loaded = modules.lower_bound(entry.first);
            warned = false;
        }
        while (loaded != modules.end() && less(loaded->first, entry.first)) {
            ++loaded;
        }
        if (loaded == modules.end() || less(entry.first, loaded->first)) {
            pendingAddins.push_back(&entry);
        }
        const std::wstring modulePath = entry.second.GetModulePath();
        if (!FileInfo(modulePath).IsFile()) {
            warned = true;
            WarnAbout(entry.first, missingModule, {modulePath});
        }
    }
    return pendingAddins;
}

namespace {

// The candidate of that id, or null; the candidates are ascending by id.
const WStringMap<AddinInfo>::value_type* FindCandidate(const BatchCandidates& candidates, const std::wstring& id)
{
    const Utf16Less less;
    const auto found = std::lower_bound(candidates.begin(), candidates.end(), id,
                                        [&less](const auto* candidate, const std::wstring& key) { return less(candidate->first, key); });
    return found == candidates.end() || less(id, (*found)->first) ? nullptr : *found;
}

}  // namespace

void ManagerState::LoadBatch(const BatchCandidates& pendingAddins, warnings::Warning intrinsicFailed,
                             warnings::Warning startUpFailed)
{
    AddinManager& manager = m_manager;
    const DisabledAddins::InBatch disabledInBatch(disabled);  // each disabled add-in warned about once
    BatchProgress batch(observer, pendingAddins);             // tells the observer, if any
    // A disabled add-in's turn is a step that ends NotLoaded, with its warning unless the batch
    // gave it already: the pass goes on without trying it.
    const auto passOver = [&](const AddinInfo& info, const StepContext& turn) {
        if (!disabled.Contains(info.GetId())) {
            return false;
        }
        ObservedLoad(observer, info, turn, [&] {
            const LoadUnderWay underWay(observer);  // the warning's handler runs inside the step
            disabled.PassOver(info.GetId(), warnings::Warning::BatchDisabled);
            NoteLoadCause(observer, info.GetId(), AddinLoadCause::Disabled);
            return NotLoaded;
        });
        return true;
    };
    batch.Run([&] {
        for (const std::wstring& id : manager.m_intrinsicAddinIds) {
            const auto* candidate = FindCandidate(pendingAddins, id);
            if (candidate == nullptr || loadingAddinIds.count(id) != 0) {
                continue;  // loaded before the batch, or (in a batch run by add-in code) being loaded
            }
            const AddinInfo& info = candidate->second;
            const StepContext turn = batch.Next(AddinLoadKind::Intrinsic);
            if (passOver(info, turn)) {
                continue;  // disabled: warned about once, not tried
            }
            if (ObservedLoad(observer, info, turn, [&] { return manager.LoadRecord(info); }) != Succeeded) {
                WarnAbout(id, intrinsicFailed, {info.GetModulePath()});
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
            if (loadingAddinIds.count(id) != 0) {
                continue;
            }
            const StepContext turn = batch.Next(AddinLoadKind::StartUp);
            if (passOver(info, turn)) {
                continue;
            }
            // A second attempt at once: a load that failed only for want of the event has already
            // entered the table and now succeeds.
            if (ObservedLoad(observer, info, turn, [&] { return manager.LoadRecord(info); }) == Succeeded ||
                ObservedLoad(observer, info, turn.Again(), [&] { return manager.LoadRecord(info); }) == Succeeded) {
                continue;
            }
            WarnAbout(id, startUpFailed, {info.GetModulePath()});
        }
    });
}

}  // namespace detail
}  // namespace zant
