// Export marker of the add-in manager library ZantAddin.
#pragma once

#include "zant/common/Export.h"

#if defined(ZANT_ADDIN_BUILD)
#define ZANT_ADDIN_API ZANT_EXPORT
#else
#define ZANT_ADDIN_API ZANT_IMPORT
#endif
