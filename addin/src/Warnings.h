// How the manager issues its warnings: one call per warning of its table.
#pragma once

#include "zant/addin/internal/WarningCatalog.h"
#include "zant/addin/internal/WarningSink.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace zant::detail {

// Every warning goes to the warning sink (WarningSink.h), which makes the record, and then to the
// debug message service from the source unit "AddinManager", with the line its row gives (the
// number it is known by, not where the call stands).

/// Issues one warning of the table, its slots filled with `values` in order.
void Warn(warnings::Warning warning, std::initializer_list<std::wstring_view> values = {});

/// The same for a row whose function is "*": `function` names the operation that reports it.
void Warn(warnings::Warning warning, const char* function, std::initializer_list<std::wstring_view> values);

/// The same for a warning about the add-in `id` that its message need not name (a batch's
/// candidate, a descriptor's id).
void WarnAbout(const std::wstring& id, warnings::Warning warning, std::initializer_list<std::wstring_view> values);

/// Issues one warning of the table whose message was made elsewhere (RegisterAddin's refusal),
/// `values` being the slots' values it was made from.
void WarnText(warnings::Warning warning, const std::wstring& message, std::initializer_list<std::wstring_view> values);

// The qualified names of the warning operations.
inline constexpr const char kReadAddin[] = "zant::AddinManager::ReadAddin";
inline constexpr const char kReadAddins[] = "zant::AddinManager::ReadAddins";
inline constexpr const char kLoadAddin[] = "zant::AddinManager::LoadAddin";
inline constexpr const char kLoadAddinDependencies[] = "zant::AddinManager::LoadAddinDependencies";
inline constexpr const char kLoadAddins[] = "zant::AddinManager::LoadAddins";
inline constexpr const char kCanBeUnLoad[] = "zant::AddinManager::CanBeUnLoad";
inline constexpr const char kUnLoadAddin[] = "zant::AddinManager::UnLoadAddin";
inline constexpr const char kUninitializeAddinImp[] = "zant::AddinManager::UninitializeAddinImp";
inline constexpr const char kUninitializeAddins[] = "zant::AddinManager::UninitializeAddins";
inline constexpr const char kGetAllAddinIds[] = "zant::AddinManager::GetAllAddinIds";
inline constexpr const char kGetAddinName[] = "zant::AddinManager::GetAddinName";
inline constexpr const char kGetAddinCompany[] = "zant::AddinManager::GetAddinCompany";
inline constexpr const char kIsLoadAtStartUpAddin[] = "zant::AddinManager::IsLoadAtStartUpAddin";
inline constexpr const char kIsAddinLoaded[] = "zant::AddinManager::IsAddinLoaded";
inline constexpr const char kIsIntrinsicAddin[] = "zant::AddinManager::IsIntrinsicAddin";
inline constexpr const char kIsAddinInitialized[] = "zant::AddinManager::IsAddinInitialized";
inline constexpr const char kGetAddinConfigDirectory[] = "zant::AddinManager::GetAddinConfigDirectory";
inline constexpr const char kGetAddinModulePath[] = "zant::AddinManager::GetAddinModulePath";
inline constexpr const char kGetAddinRelativeModulePath[] = "zant::AddinManager::GetAddinRelativeModulePath";
inline constexpr const char kRegisterAddin[] = "zant::AddinManager::RegisterAddin";
inline constexpr const char kFindAddin[] = "zant::AddinManager::FindAddin";
inline constexpr const char kSetAddinConfigDirectory[] = "zant::AddinManager::SetAddinConfigDirectory";
inline constexpr const char kGetExternalAddinConfigDirectories[] =
    "zant::AddinManager::GetExternalAddinConfigDirectories";
inline constexpr const char kAddExternalAddinConfigDirectories[] =
    "zant::AddinManager::AddExternalAddinConfigDirectories";
inline constexpr const char kSetLoadObserver[] = "zant::AddinManager::SetLoadObserver";
inline constexpr const char kGetLoadObserver[] = "zant::AddinManager::GetLoadObserver";
inline constexpr const char kEnableCrashGuard[] = "zant::AddinManager::EnableCrashGuard";
inline constexpr const char kReadCrashJournal[] = "zant::AddinManager::ReadCrashJournal";
inline constexpr const char kDisableCrashGuard[] = "zant::AddinManager::DisableCrashGuard";
inline constexpr const char kIsCrashGuardEnabled[] = "zant::AddinManager::IsCrashGuardEnabled";
inline constexpr const char kSetDisabledAddins[] = "zant::AddinManager::SetDisabledAddins";
inline constexpr const char kGetDisabledAddins[] = "zant::AddinManager::GetDisabledAddins";
inline constexpr const char kEnableDescriptorCache[] = "zant::AddinManager::EnableDescriptorCache";
inline constexpr const char kDisableDescriptorCache[] = "zant::AddinManager::DisableDescriptorCache";
inline constexpr const char kIsDescriptorCacheEnabled[] = "zant::AddinManager::IsDescriptorCacheEnabled";

}  // namespace zant::detail
