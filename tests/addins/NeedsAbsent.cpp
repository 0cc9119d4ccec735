// A library found beside the test add-ins that itself needs the one kept away from the loader.
#include "zant/common/Export.h"

extern "C" ZANT_IMPORT int ZantTestAbsentValue();

extern "C" ZANT_EXPORT int ZantTestNeedsAbsentValue()
{
    return ZantTestAbsentValue() + 1;
}
