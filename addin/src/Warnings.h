// How the manager issues its warnings: one call per warning of its table.
#pragma once

#include "zant/addin/internal/WarningCatalog.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace zant::detail {

/// Issues one warning from the source unit "AddinManager" through the debug message service.
/// `line` is the number the warning is known by, not where this call stands.
void Warn(int line, const char* function, const std::wstring& message);

/// Issues one warning of the table, its slots filled with `values` in order.
void Warn(warnings::Warning warning, std::initializer_list<std::wstring_view> values = {});

/// The same for a row whose function is "*": `function` names the operation that reports it.
void Warn(warnings::Warning warning, const char* function, std::initializer_list<std::wstring_view> values);

/// Issues the warning of the table with that line and function (for code that chooses between
/// the lines of two overloads), its slots filled with `values` in order.
void WarnRow(int line, const char* function, std::initializer_list<std::wstring_view> values);

/// Issues one warning of the table whose message was made elsewhere (RegisterAddin's refusal).
void WarnText(warnings::Warning warning, const std::wstring& message);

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
inline constexpr const char kSetAddinConfigDirectory[] = "zant::AddinManager::SetAddinConfigDirectory";
inline constexpr const char kGetExternalAddinConfigDirectories[] =
    "zant::AddinManager::GetExternalAddinConfigDirectories";
inline constexpr const char kAddExternalAddinConfigDirectories[] =
    "zant::AddinManager::AddExternalAddinConfigDirectories";
inline constexpr const char kEnableCrashGuard[] = "zant::AddinManager::EnableCrashGuard";
inline constexpr const char kReadCrashJournal[] = "zant::AddinManager::ReadCrashJournal";

}  // namespace zant::detail
