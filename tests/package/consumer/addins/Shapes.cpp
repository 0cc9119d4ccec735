// An add-in that others build on: it makes its shapes known through the library it ships.
#include "ShapesKernel.h"

#include <zant/addin/AddinEntry.h>

#include <cstdio>

ZANT_ADDIN_API void InitializeAddin()
{
    shapes::AddShape("line");
    shapes::AddShape("arc");
    std::printf("[Shapes] InitializeAddin\n");
    std::fflush(stdout);
}

ZANT_ADDIN_API void UnInitializeAddin()
{
    shapes::ClearShapes();
    std::printf("[Shapes] UnInitializeAddin\n");
    std::fflush(stdout);
}
