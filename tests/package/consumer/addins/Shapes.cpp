// An add-in that others build on: it only says when it starts and stops.
#include <zant/addin/AddinEntry.h>

#include <cstdio>

ZANT_ADDIN_API void InitializeAddin()
{
    std::printf("[Shapes] InitializeAddin\n");
    std::fflush(stdout);
}

ZANT_ADDIN_API void UnInitializeAddin()
{
    std::printf("[Shapes] UnInitializeAddin\n");
    std::fflush(stdout);
}
