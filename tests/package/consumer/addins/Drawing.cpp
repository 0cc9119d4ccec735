// An add-in that needs Shapes and calls its code through the library Shapes ships. It counts its
// loads in an inline static of a type with default visibility, which g++ would make a unique
// symbol that keeps the module in the process.
#include "ShapesKernel.h"

#include <zant/addin/AddinEntry.h>
#include <zant/addin/IAddinManager.h>

#include <cstdio>

struct ZANT_EXPORT LoadCount {
    static inline int value = 0;
};

ZANT_ADDIN_API void InitializeAddin()
{
    // Dependencies are loaded first: Shapes is already there, and its shapes are known.
    const bool shapesLoaded = zant::IAddinManager::Get()->IsAddinLoaded(L"Shapes");
    std::printf("[Drawing] InitializeAddin, load %d of this module, Shapes %s, %d shapes\n", ++LoadCount::value,
                shapesLoaded ? "loaded" : "NOT loaded", shapes::ShapeCount());
    std::fflush(stdout);
}

ZANT_ADDIN_API void UnInitializeAddin()
{
    std::printf("[Drawing] UnInitializeAddin\n");
    std::fflush(stdout);
}
