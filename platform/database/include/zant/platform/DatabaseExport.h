// Export marker of the platform database library ZantDatabase.
#pragma once

#include "zant/common/Export.h"

#if defined(ZANT_DATABASE_BUILD)
#define ZANT_DATABASE_API ZANT_EXPORT
#else
#define ZANT_DATABASE_API ZANT_IMPORT
#endif
