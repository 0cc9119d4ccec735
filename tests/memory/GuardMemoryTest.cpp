// The search-path guard with its allocations failed in turn: a constructor that fails changes
// nothing, and the destructor asks for no memory at all.
#include "FailingAllocator.h"
#include "zant/addin/internal/SearchPath.h"

#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

namespace zant::test {
namespace {

// Puts `directory` in front of the search path through the guard or the scope under test, for
// as long as `body` runs.
using Hold = std::function<void(const std::wstring& directory, const std::function<void()>& body)>;

// Fails each allocation of making the setting in turn: a failure leaves the variable as it was,
// and once the setting is made, ending it asks for no memory.
void ExpectFailedAllocationsChangeNothing(const Hold& hold, const std::wstring& alsoInFront = L"")
{
    const std::wstring original = os::ReadEnvironmentVariable(PathVariable());
    // Neither is ASCII: both are converted, which allocates, and neither was ever set before.
    const std::wstring previous = Separator() + L"\u00E9t\u00E9" + PathListSeparator() + Separator() + L"\u6A21";
    const std::wstring directory = Separator() + L"\u5757";
    const std::wstring inside = directory + alsoInFront + PathListSeparator() + previous;
    ASSERT_TRUE(os::WriteEnvironmentVariable(PathVariable(), previous));
    // The allocations must reach this executable's operator new: on Windows only the guard's
    // own would, not those of the platform library that sets the variable.
    ArmAllocationFailure(0);
    hold(directory + L"\u5757", [] {});
    if (DisarmAllocationFailure() < 3) {
        os::WriteEnvironmentVariable(PathVariable(), original);
        GTEST_SKIP() << "the platform library's allocations are out of this executable's reach";
    }

    std::size_t failing = 1;
    for (;; ++failing) {
        ASSERT_LT(failing, 1000u) << "the setting was never made";
        bool made = false;
        std::size_t asked = 0;
        ArmAllocationFailure(failing);
        try {
            hold(directory, [&] {
                asked = DisarmAllocationFailure();
                made = true;
                ASSERT_EQ(os::ReadEnvironmentVariable(PathVariable()), inside) << "allocation " << failing;
                ArmAllocationFailure(1);  // from here every allocation fails
            });
        } catch (const std::bad_alloc&) {
        }
        const std::size_t askedLater = DisarmAllocationFailure();
        ASSERT_EQ(os::ReadEnvironmentVariable(PathVariable()), previous) << "allocation " << failing;
        if (made) {
            EXPECT_EQ(askedLater, 0u) << "the destructor asked for memory, allocation " << failing;
            if (asked < failing) {
                break;  // nothing failed in the making
            }
        }
    }
    os::WriteEnvironmentVariable(PathVariable(), original);
}

TEST(GuardMemoryTest, FailedConstructionChangesNothingAndTheDestructorAllocatesNothing)
{
    ExpectFailedAllocationsChangeNothing([](const std::wstring& directory, const std::function<void()>& body) {
        const detail::EnvironmentVariableGuard guard(PathVariable(), detail::PrependToPath(directory));
        body();
    });
}

// The scope of one load: reading the value found, putting a directory in front of it.
TEST(GuardMemoryTest, FailedScopeSettingChangesNothingAndTheDestructorAllocatesNothing)
{
    ExpectFailedAllocationsChangeNothing([](const std::wstring& directory, const std::function<void()>& body) {
        detail::SearchPathScope scope;
        scope.PutInFront(directory);
        body();
    });
}

// A load's own setting: its module's directory and another in front, remembered by the path.
TEST(GuardMemoryTest, FailedModuleSettingChangesNothingAndTheDestructorAllocatesNothing)
{
    const std::wstring teigha = Separator() + L"\u5757t";
    ExpectFailedAllocationsChangeNothing(
        [&](const std::wstring& directory, const std::function<void()>& body) {
            detail::SearchPathScope scope;
            scope.PutModuleInFront(directory + Separator() + L"module", teigha);
            body();
        },
        PathListSeparator() + teigha);
}

}  // namespace
}  // namespace zant::test
