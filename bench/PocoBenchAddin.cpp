// The tiny add-in module in the flavour Poco's ClassLoader needs: the same two entry points, the
// library hooks the ClassLoader calls instead, and an empty manifest.
#include "PocoPeerPlugin.h"

#include <Poco/ClassLibrary.h>

#include "zant/common/Export.h"

namespace {
volatile int initialised = 0;  // gives the entry points a visible effect
}

extern "C" ZANT_EXPORT void InitializeAddin()
{
    initialised = initialised + 1;
}

extern "C" ZANT_EXPORT void UnInitializeAddin()
{
    initialised = initialised - 1;
}

extern "C" POCO_LIBRARY_API void pocoInitializeLibrary()
{
    initialised = initialised + 1;
}

extern "C" POCO_LIBRARY_API void pocoUninitializeLibrary()
{
    initialised = initialised - 1;
}

POCO_BEGIN_MANIFEST(zant::bench::PocoPeerPlugin)
POCO_END_MANIFEST
