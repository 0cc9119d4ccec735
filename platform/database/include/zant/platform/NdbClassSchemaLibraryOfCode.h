// The process's library of the class schemas that add-ins define in code.
#pragma once

#include "zant/platform/DatabaseExport.h"

#include <vector>

namespace zant {

class NdbClassSchema;

class ZANT_DATABASE_API NdbClassSchemaLibraryOfCode {
public:
    /// The process's library: the built-in one unless SetInstance replaced it; may be null.
    static NdbClassSchemaLibraryOfCode* GetInstance();

    /// Replaces the process's library (null makes GetInstance give null); the previous one.
    static NdbClassSchemaLibraryOfCode* SetInstance(NdbClassSchemaLibraryOfCode* library);

    /// Appends a schema (a null pointer is kept as a null entry). Not owned.
    void AddClassSchema(const NdbClassSchema* schema);

    /// Removes the first entry equal to `schema`; false when there is none.
    bool RemoveClassSchema(const NdbClassSchema* schema);

    /// The entries in the order they were added.
    std::vector<const NdbClassSchema*> GetClassSchemas() const;

    /// True while schemas have been added that no upgrade check has seen yet. Loading reads it
    /// after each module load and hands it to the upgrade manager.
    bool m_hasUncheckedSchemas = false;

private:
    std::vector<const NdbClassSchema*> m_schemas;
};

}  // namespace zant
