// A library an add-in needs, built twice under one file name: beside the add-in, and planted.
#include "zant/common/Export.h"

#ifndef ZANT_TEST_HELPER_WHICH
#error "ZANT_TEST_HELPER_WHICH names the copy"
#endif

extern "C" ZANT_EXPORT const wchar_t* ZantTestHelperWhich()
{
    return ZANT_TEST_HELPER_WHICH;
}
