// Whether an add-in may be unloaded now, and why not.
#include "zant/addin/AddinManager.h"

#include "ManagerState.h"
#include "Warnings.h"
#include "zant/platform/IDocumentManager.h"
#include "zant/platform/NdbClassSchema.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"

namespace zant {
namespace {

constexpr const wchar_t kNotFound[] = L"没找到插件";                       // add-in not found
constexpr const wchar_t kBuiltIn[] = L"内建插件";                          // built-in add-in ...
constexpr const wchar_t kCannotUnload[] = L"不能卸载。";                   // ... cannot be unloaded.
constexpr const wchar_t kDefinesData[] = L"有文档打开时，包含数据定义的插件";  // while a document is open, the add-in with data definitions ...

void Refuse(std::wstring* reason, const std::wstring& text)
{
    if (reason != nullptr) {
        *reason = text;
    }
}

}  // namespace

bool AddinManager::CanBeUnLoad(const std::wstring& id, std::wstring* reason) const
{
    const detail::EntryGuard inside(m_state->owner, detail::kCanBeUnLoad);
    return inside && MayUnload(id, reason);  // refused: no reason text, the warning gives it
}

bool AddinManager::MayUnload(const std::wstring& id, std::wstring* reason) const
{
    const AddinInfo* info = FindRecord(id);
    if (info == nullptr) {
        Refuse(reason, kNotFound + id);
        return false;
    }
    return m_state->MayUnloadRecord(*info, id, reason);
}

namespace detail {

bool ManagerState::MayUnloadRecord(const AddinInfo& info, const std::wstring& id, std::wstring* reason) const
{
    if (info.IsIntrinsic()) {
        Refuse(reason, kBuiltIn + id + kCannotUnload);
        return false;
    }

    const IDocumentManager* documents = IDocumentManager::Get();
    if (documents == nullptr) {
        detail::Warn(warnings::Warning::NoDocumentManager);
        return false;
    }
    if (documents->GetCurrentDocument() == nullptr) {
        return true;  // with no document open, class schemas do not matter
    }

    const NdbClassSchemaLibraryOfCode* library = NdbClassSchemaLibraryOfCode::GetInstance();
    if (library == nullptr) {
        detail::Warn(warnings::Warning::NoSchemaLibrary);
        return false;
    }
    for (const NdbClassSchema* schema : library->GetClassSchemas()) {
        if (schema == nullptr) {
            detail::Warn(warnings::Warning::NullSchema);
            return false;
        }
        if (schema->GetAddinId() == id) {
            Refuse(reason, kDefinesData + id + kCannotUnload);
            return false;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace zant
