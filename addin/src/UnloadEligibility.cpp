// Whether an add-in may be unloaded now, and why not.
#include "zant/addin/AddinManager.h"

#include "ManagerState.h"
#include "Warnings.h"
#include "zant/addin/internal/WarningSink.h"
#include "zant/platform/IDocumentManager.h"
#include "zant/platform/NdbClassSchema.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"

namespace zant {
namespace {

// A refusal: its text (from the table's refusal rows) into `reason`, when not null, and, when
// `record`, to whoever makes records of it (a diagnostics observer).
void Refuse(std::wstring* reason, warnings::Warning refusal, const std::wstring& id, bool record)
{
    const std::wstring text = warnings::Format(refusal, {id});
    if (record) {
        detail::IssueRefusal(refusal, text, {id});
    }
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
        Refuse(reason, warnings::Warning::UnloadNotRegistered, id, true);
        return false;
    }
    return m_state->MayUnloadRecord(*info, id, reason, true);
}

namespace detail {

bool ManagerState::MayUnloadRecord(const AddinInfo& info, const std::wstring& id, std::wstring* reason,
                                   bool recordRefusal) const
{
    if (info.IsIntrinsic()) {
        Refuse(reason, warnings::Warning::UnloadIntrinsic, id, recordRefusal);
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
            Refuse(reason, warnings::Warning::UnloadSchemasInUse, id, recordRefusal);
            return false;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace zant
