// The registry of add-in records and the queries by id.
#include "zant/addin/AddinManager.h"

#include "ManagerState.h"
#include "Warnings.h"
#include "zant/addin/internal/ExecutableDirectory.h"
#include "zant/platform/FilePath.h"

#include <utility>

namespace zant {

bool AddinManager::RegisterAddin(const AddinInfo& info, std::wstring& message)
{
    const detail::EntryGuard inside(m_state->owner, detail::kRegisterAddin);
    if (!inside) {
        return false;
    }
    // The copy is made only for an id not registered yet.
    if (FindRecord(info.m_id) != nullptr) {
        message = warnings::Format(warnings::Warning::DuplicateId, {info.m_id});
        return false;
    }
    return Register(AddinInfo(info), message);
}

bool AddinManager::RegisterAddin(AddinInfo&& info, std::wstring& message)
{
    const detail::EntryGuard inside(m_state->owner, detail::kRegisterAddin);
    return inside && Register(std::move(info), message);
}

bool AddinManager::Register(AddinInfo&& info, std::wstring& message)
{
    const std::wstring& id = info.m_id;
    // One search serves the duplicate test and the insertion.
    const auto position = m_addins.lower_bound(id);
    if (position != m_addins.end() && !m_addins.key_comp()(id, position->first)) {
        message = warnings::Format(warnings::Warning::DuplicateId, {id});
        return false;
    }
    if (!info.IsIntrinsic()) {
        // The node is made in place: a failure to allocate it or its key enters nothing and
        // leaves `info` whole, since the key is copied before the record is moved in.
        m_state->lastRegistered = &m_addins.emplace_hint(position, id, std::move(info))->first;
        return true;
    }
    // Both entries are made apart first: putting a made node into its container allocates
    // nothing, so a failure to allocate leaves neither the record nor its intrinsic id entered
    // (a record whose id missed the intrinsic set would never be loaded by a batch). The record
    // is moved into its node only once nothing can fail, so that a refusal leaves `info` whole.
    WStringMap<AddinInfo> madeRecord;
    const auto made = madeRecord.emplace(id, AddinInfo()).first;
    WStringSet madeId;
    madeId.insert(id);
    made->second = std::move(info);
    m_state->lastRegistered = &m_addins.insert(position, madeRecord.extract(made))->first;
    m_intrinsicAddinIds.insert(madeId.extract(madeId.begin()));
    return true;
}

const AddinInfo* AddinManager::FindAddin(const std::wstring& id) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kFindAddin);
    return inside ? FindRecord(id) : nullptr;
}

AddinInfo* AddinManager::FindAddin(const std::wstring& id)
{
    const detail::EntryGuard inside(m_state->owner, detail::kFindAddin);
    return inside ? FindRecord(id) : nullptr;
}

const AddinInfo* AddinManager::FindRecord(const std::wstring& id) const
{
    const auto found = m_addins.find(id);
    return found == m_addins.end() ? nullptr : &found->second;
}

AddinInfo* AddinManager::FindRecord(const std::wstring& id)
{
    const auto found = m_addins.find(id);
    return found == m_addins.end() ? nullptr : &found->second;
}

std::vector<std::wstring> AddinManager::GetAllAddinIds() const
{
    const detail::EntryGuard inside(m_state->owner, detail::kGetAllAddinIds);
    std::vector<std::wstring> ids;
    if (!inside) {
        return ids;
    }
    ids.reserve(m_addins.size());
    for (const auto& entry : m_addins) {
        ids.push_back(entry.first);
    }
    return ids;
}

bool AddinManager::GetAddinName(const std::wstring& id, std::wstring& name) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kGetAddinName);
    const AddinInfo* info = inside ? FindRecord(id) : nullptr;
    if (info == nullptr) {
        return false;
    }
    name = info->GetName();
    return true;
}

bool AddinManager::GetAddinCompany(const std::wstring& id, std::wstring& company) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kGetAddinCompany);
    const AddinInfo* info = inside ? FindRecord(id) : nullptr;
    if (info == nullptr) {
        return false;
    }
    company = info->GetCompany();
    return true;
}

bool AddinManager::IsLoadAtStartUpAddin(const std::wstring& id) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kIsLoadAtStartUpAddin);
    const AddinInfo* info = inside ? FindRecord(id) : nullptr;
    return info != nullptr && info->IsLoadAtStartUp();
}

bool AddinManager::IsIntrinsicAddin(const std::wstring& id) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kIsIntrinsicAddin);
    const AddinInfo* info = inside ? FindRecord(id) : nullptr;
    return info != nullptr && info->IsIntrinsic();
}

bool AddinManager::IsAddinLoaded(const std::wstring& id) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kIsAddinLoaded);
    return inside && m_addinModules.find(id) != m_addinModules.end();
}

bool AddinManager::IsAddinInitialized(const std::wstring& id) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kIsAddinInitialized);
    return inside && m_addinModules.find(id) != m_addinModules.end();
}

bool AddinManager::GetAddinModulePath(const std::wstring& id, std::wstring& path) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kGetAddinModulePath);
    const AddinInfo* info = inside ? FindRecord(id) : nullptr;
    if (info == nullptr) {
        return false;
    }
    path = info->GetModulePath();
    return true;
}

bool AddinManager::GetAddinRelativeModulePath(const std::wstring& id, std::wstring& path) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kGetAddinRelativeModulePath);
    const AddinInfo* info = inside ? FindRecord(id) : nullptr;
    if (info == nullptr) {
        return false;
    }
    path = FilePath::GetRelativePath(info->GetModulePath(), detail::GetExecutableDirectory());
    return true;
}

}  // namespace zant
