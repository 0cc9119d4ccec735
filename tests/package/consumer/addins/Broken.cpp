// The add-ins of the diagnosis host, one source with a behaviour chosen by definition:
//   BROKEN_THROWS     InitializeAddin throws every time
//   BROKEN_NO_ENTRY   no InitializeAddin at all
//   BROKEN_UNDEFINED  needs a symbol nothing defines (the loader refuses it; not for a DLL)
//   otherwise         loads and unloads quietly
#include <zant/addin/AddinEntry.h>

#include <stdexcept>

#ifdef BROKEN_UNDEFINED
extern "C" void zant_consumer_nowhere();
#endif

#ifndef BROKEN_NO_ENTRY
ZANT_ADDIN_API void InitializeAddin()
{
#ifdef BROKEN_THROWS
    throw std::runtime_error("no licence for this add-in");
#endif
#ifdef BROKEN_UNDEFINED
    zant_consumer_nowhere();
#endif
}
#endif

ZANT_ADDIN_API void UnInitializeAddin() {}
