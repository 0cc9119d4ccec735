// Export marker of the platform model library ZantModelInterface.
#pragma once

#include "zant/common/Export.h"

#if defined(ZANT_MODEL_BUILD)
#define ZANT_MODEL_API ZANT_EXPORT
#else
#define ZANT_MODEL_API ZANT_IMPORT
#endif
