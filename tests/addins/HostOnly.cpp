// A library that only a test host links: add-ins take its symbol from the host's process.
#include "zant/common/Export.h"

extern "C" ZANT_EXPORT int ZantTestHostOnlyValue()
{
    return 7;
}
