// A sample add-in: says when it is initialised and uninitialised; one defines a class schema.
#include "zant/addin/AddinEntry.h"
#include "zant/platform/NdbClassSchema.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"

#include <cstdio>

namespace {

#ifdef SAMPLE_ADDIN_DEFINES_SCHEMA
// Registered while the module is in the process; the manager keeps the add-in loaded while a
// document is open.
struct ReportSchema {
    zant::NdbClassSchema schema{L"" SAMPLE_ADDIN_ID, L"ReportTemplate"};
    ReportSchema() { zant::NdbClassSchemaLibraryOfCode::GetInstance()->AddClassSchema(&schema); }
    ~ReportSchema() { zant::NdbClassSchemaLibraryOfCode::GetInstance()->RemoveClassSchema(&schema); }
} reportSchema;
#endif

}  // namespace

ZANT_ADDIN_API void InitializeAddin()
{
    std::printf("  [%s] InitializeAddin\n", SAMPLE_ADDIN_ID);
    std::fflush(stdout);
}

ZANT_ADDIN_API void UnInitializeAddin()
{
    std::printf("  [%s] UnInitializeAddin\n", SAMPLE_ADDIN_ID);
    std::fflush(stdout);
}
