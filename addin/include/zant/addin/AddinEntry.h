// The marker an add-in puts in front of its two entry points, and their declarations.
#pragma once

#include "zant/common/Export.h"

/// Gives an entry point C linkage, so that the module exports the plain names the manager looks
/// up ("InitializeAddin", "UnInitializeAddin"), and exports it from the module: dllexport on
/// Windows, default visibility elsewhere (add-ins build with hidden visibility).
///   ZANT_ADDIN_API void InitializeAddin() { ... }
#ifdef __cplusplus
#define ZANT_ADDIN_API extern "C" ZANT_EXPORT
#else
#define ZANT_ADDIN_API ZANT_EXPORT
#endif

/// Called once per load, after the module is loaded and before the add-in counts as loaded.
ZANT_ADDIN_API void InitializeAddin();
/// Called before the module is freed, and when the host uninitialises every add-in.
ZANT_ADDIN_API void UnInitializeAddin();
