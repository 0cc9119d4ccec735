// How the manager issues its warnings: one call per warning, with the line it is known by.
#pragma once

#include "zant/addin/internal/WarningCatalog.h"

#include <cstddef>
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

/// Issues one warning of the table whose message was made elsewhere (RegisterAddin's refusal).
void WarnText(warnings::Warning warning, const std::wstring& message);

/// "插件" + id + "的函数" + entry + "抛出异常：" + thrown: the add-in's entry point threw.
std::wstring EntryThrewText(const std::wstring& id, const std::wstring& entry, const std::wstring& thrown);

/// The text for a handler that threw while the event announced `id`: "插件" + id + `announcement`
/// + "中第" + position + "个事件处理器抛出异常：" + thrown.
std::wstring HandlerThrewText(const std::wstring& id, const wchar_t* announcement, std::size_t position,
                              const std::wstring& thrown);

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

// Phrases shared by several warnings.
inline constexpr const wchar_t kModuleMissing[] = L"模块不存在";          // module does not exist
inline constexpr const wchar_t kIdPrefix[] = L"ID为";                      // the add-in with the id ...
inline constexpr const wchar_t kDependencyOf[] = L"的依赖项";             // ... whose dependency ...
inline constexpr const wchar_t kDoesNotExist[] = L"不存在";               // ... does not exist
inline constexpr const wchar_t kEventMissing[] = L"事件为空？";           // the event is null?
inline constexpr const wchar_t kAddinFailed[] = L"插件加载失败！";        // the add-in failed to load!
inline constexpr const wchar_t kNoHandlePrefix[] = L"没有找到插件";       // no handle found for the add-in ...
inline constexpr const wchar_t kNoHandleSuffix[] = L"的句柄，是否没有加载？";  // ...; was it not loaded?
inline constexpr const wchar_t kAddin[] = L"插件";                         // the add-in ...
inline constexpr const wchar_t kFunctionNotFound[] = L"中没有找到函数";   // ... has no function ...
inline constexpr const wchar_t kOfFunction[] = L"的函数";                 // ...'s function ...
inline constexpr const wchar_t kThrew[] = L"抛出异常：";                  // ... threw an exception: ...
inline constexpr const wchar_t kInTheNth[] = L"中第";                     // ... in it, the n-...
inline constexpr const wchar_t kHandlerNumber[] = L"个事件处理器";       // ... -th event handler ...

}  // namespace zant::detail
