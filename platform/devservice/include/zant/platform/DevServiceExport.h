// Export marker of the platform base library ZantDevService.
#pragma once

#include "zant/common/Export.h"

#if defined(ZANT_DEVSERVICE_BUILD)
#define ZANT_DEVSERVICE_API ZANT_EXPORT
#else
#define ZANT_DEVSERVICE_API ZANT_IMPORT
#endif
