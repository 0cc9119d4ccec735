// Export marker of the add-in manager library ZantAddin. (ZANT_ADDIN_API, in AddinEntry.h, is
// the different marker an add-in puts on its own entry points.)
#pragma once

#include "zant/common/Export.h"

#if defined(ZANT_ADDIN_BUILD)
#define ZANT_ADDIN_MANAGER_API ZANT_EXPORT
#else
#define ZANT_ADDIN_MANAGER_API ZANT_IMPORT
#endif
