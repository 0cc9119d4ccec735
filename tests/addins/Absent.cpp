// A library that test add-ins link to but that is kept away from the loader's search.
#include "zant/common/Export.h"

extern "C" ZANT_EXPORT int ZantTestAbsentValue()
{
    return 42;
}
