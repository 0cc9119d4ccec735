// The library the Shapes add-in ships for add-ins that build on it: add-ins cannot link to each
// other's modules, so what Drawing calls of Shapes lives here, linked by both.
#pragma once

#include <zant/common/Export.h>

#ifdef SHAPES_KERNEL_BUILD
#define SHAPES_KERNEL_API ZANT_EXPORT
#else
#define SHAPES_KERNEL_API ZANT_IMPORT
#endif

namespace shapes {

// Makes a shape known (Shapes does, when it is initialised).
SHAPES_KERNEL_API void AddShape(const char* name);
// Forgets every shape (Shapes does, when it is uninitialised).
SHAPES_KERNEL_API void ClearShapes();
// How many shapes are known.
SHAPES_KERNEL_API int ShapeCount();

}  // namespace shapes
