// The search-path guard with its allocations failed in turn: a constructor that fails changes
// nothing, and the destructor asks for no memory at all.
#include "FailingAllocator.h"
#include "SearchPath.h"

#include "zant/os/Environment.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace zant::test {
namespace {

TEST(GuardMemoryTest, FailedConstructionChangesNothingAndTheDestructorAllocatesNothing)
{
    const std::wstring original = os::ReadEnvironmentVariable(PathVariable());
    // Neither is ASCII: both are converted, which allocates, and neither was ever set before.
    const std::wstring previous = Separator() + L"\u00E9t\u00E9" + PathListSeparator() + Separator() + L"\u6A21";
    const std::wstring inside = Separator() + L"\u5757" + PathListSeparator() + previous;
    ASSERT_TRUE(os::WriteEnvironmentVariable(PathVariable(), previous));
    // The allocations must reach this executable's operator new: on Windows only the guard's
    // own would, not those of the platform library that sets the variable.
    ArmAllocationFailure(0);
    {
        const detail::EnvironmentVariableGuard probe(PathVariable(), inside + L"\u5757");
    }
    if (DisarmAllocationFailure() < 3) {
        os::WriteEnvironmentVariable(PathVariable(), original);
        GTEST_SKIP() << "the platform library's allocations are out of this executable's reach";
    }

    std::size_t failing = 1;
    for (;; ++failing) {
        ASSERT_LT(failing, 1000u) << "the guard was never made";
        bool made = false;
        std::size_t asked = 0;
        ArmAllocationFailure(failing);
        try {
            detail::EnvironmentVariableGuard guard(PathVariable(), inside);
            asked = DisarmAllocationFailure();
            made = true;
            ASSERT_EQ(os::ReadEnvironmentVariable(PathVariable()), inside) << "allocation " << failing;
            ArmAllocationFailure(1);  // from here every allocation fails
        } catch (const std::bad_alloc&) {
        }
        const std::size_t askedLater = DisarmAllocationFailure();
        ASSERT_EQ(os::ReadEnvironmentVariable(PathVariable()), previous) << "allocation " << failing;
        if (made) {
            EXPECT_EQ(askedLater, 0u) << "the destructor asked for memory, allocation " << failing;
            if (asked < failing) {
                break;  // nothing failed in the constructor
            }
        }
    }
    os::WriteEnvironmentVariable(PathVariable(), original);
}

}  // namespace
}  // namespace zant::test
