// A class schema of the model database, defined in the code of one add-in.
#pragma once

#include "zant/platform/DatabaseExport.h"

#include <string>

namespace zant {

class ZANT_DATABASE_API NdbClassSchema {
public:
    NdbClassSchema(const std::wstring& addinId, const std::wstring& schemaName);

    /// The id of the add-in whose code defines this schema.
    const std::wstring& GetAddinId() const noexcept { return m_addinId; }
    const std::wstring& GetSchemaName() const noexcept { return m_schemaName; }

private:
    std::wstring m_addinId;
    std::wstring m_schemaName;
};

}  // namespace zant
