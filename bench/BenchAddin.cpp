// The smallest add-in module: two entry points and nothing else, so that what the loading
// benchmarks measure is the loader's work and the manager's, not the add-in's.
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
