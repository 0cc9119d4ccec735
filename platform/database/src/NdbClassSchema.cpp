// Class schemas, their library of code and the upgrade manager.
#include "zant/platform/NdbClassSchema.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"
#include "zant/platform/NdbUpgradeManager.h"

#include <algorithm>

namespace zant {
namespace {

// Keeps class schemas as bare pointers in a replaceable library and records upgrade checks against
// it. Adding a schema raises the library's unchecked flag; passing true to the manager's Check
// lowers it on whichever library is current at that moment. The pointer is returned by reference
// so that SetInstance can assign through it.
NdbClassSchemaLibraryOfCode*& CurrentLibrary()
{
    static NdbClassSchemaLibraryOfCode builtIn;
    static NdbClassSchemaLibraryOfCode* current = &builtIn;
    return current;
}

}  // namespace

NdbClassSchema::NdbClassSchema(const std::wstring& addinId, const std::wstring& schemaName)
    : m_addinId(addinId), m_schemaName(schemaName)
{
}

NdbClassSchemaLibraryOfCode* NdbClassSchemaLibraryOfCode::GetInstance()
{
    return CurrentLibrary();
}

NdbClassSchemaLibraryOfCode* NdbClassSchemaLibraryOfCode::SetInstance(NdbClassSchemaLibraryOfCode* library)
{
    NdbClassSchemaLibraryOfCode* previous = CurrentLibrary();
    CurrentLibrary() = library;
    return previous;
}

void NdbClassSchemaLibraryOfCode::AddClassSchema(const NdbClassSchema* schema)
{
    m_schemas.push_back(schema);
    m_hasUncheckedSchemas = true;
}

bool NdbClassSchemaLibraryOfCode::RemoveClassSchema(const NdbClassSchema* schema)
{
    // Compares addresses, not ids or names: with entries A, B, A, removing A leaves B, A.
    auto found = std::find(m_schemas.begin(), m_schemas.end(), schema);
    if (found == m_schemas.end()) {
        return false;
    }
    // The unchecked flag is left alone, so it can still be true once the list is empty.
    m_schemas.erase(found);
    return true;
}

std::vector<const NdbClassSchema*> NdbClassSchemaLibraryOfCode::GetClassSchemas() const
{
    return m_schemas;
}

NdbUpgradeManager* NdbUpgradeManager::GetInstance()
{
    static NdbUpgradeManager manager;
    return &manager;
}

bool NdbUpgradeManager::Check(bool hasUncheckedSchemas) const
{
    ++m_checkCount;
    m_lastFlag = hasUncheckedSchemas;
    NdbClassSchemaLibraryOfCode* library = NdbClassSchemaLibraryOfCode::GetInstance();
    // After SetInstance(nullptr) the check is still counted, but there is no flag to lower.
    if (hasUncheckedSchemas && library != nullptr) {
        library->m_hasUncheckedSchemas = false;
    }
    return hasUncheckedSchemas;
}

}  // namespace zant
