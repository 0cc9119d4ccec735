// The loader clock of the ordinary benchmark programs: nothing is counted.
#include "LoaderClock.h"

namespace zant::bench {

double LoaderSeconds() noexcept
{
    return 0;
}

}  // namespace zant::bench
