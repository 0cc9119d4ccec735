// A batch with each of its allocations failed in turn: the process goes on, the registry stays
// whole and the search path is put back, whichever allocation fails.
#include "FailingAllocator.h"

#include "zant/addin/AddinManager.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace zant::test {
namespace {

class BatchMemoryTest : public ::testing::Test {
protected:
    BatchMemoryTest() : m_original(os::ReadEnvironmentVariable(PathVariable()))
    {
        // Not ASCII: setting and restoring it converts, which allocates.
        os::WriteEnvironmentVariable(PathVariable(), previous);
    }
    ~BatchMemoryTest() override { os::WriteEnvironmentVariable(PathVariable(), m_original); }

    AddinManager& manager = *static_cast<AddinManager*>(AddinManager::GetInstance());
    TempTree tree;
    const std::wstring previous = Separator() + L"zant" + Separator() + L"\u6A21\u5757" + PathListSeparator() +
                                  Separator() + L"\u00E9t\u00E9";

private:
    std::wstring m_original;
};

// Two intrinsic add-ins and one loaded at start-up that needs the first.
const std::vector<std::wstring> kIds{L"I", L"J", L"S"};

std::wstring WriteBatch(const TempTree& tree)
{
    tree.WriteDescriptor("batch/i.addin", AddinDescriptor(L"I", L"A", false, true));
    tree.WriteDescriptor("batch/j.addin", AddinDescriptor(L"J", L"C", false, true));
    tree.WriteDescriptor("batch/s.addin", AddinDescriptor(L"S", L"B", true, false, {L"I"}));
    return tree.Path("batch");
}

// What a child reports of its batch, as bits of its exit status.
enum Outcome : int {
    kLeftTheCall = 1,      // std::bad_alloc left LoadAddins: allowed
    kRanToTheEnd = 2,      // no allocation failed
    kPathChanged = 4,      // the search path was not put back
    kNotLoaded = 8,        // after a second batch, a record is missing or not loaded
    kOtherWarning = 16,    // the second batch warned of more than the records already entered
};

TEST_F(BatchMemoryTest, EveryFailedAllocationLeavesTheRegistryWholeAndThePathBack)
{
    const std::wstring directory = WriteBatch(tree);
    // The libraries must allocate through this executable's operator new. Each batch runs in a
    // child process, a copy of this one with the manager still fresh: the work of a batch grows
    // with what is registered, so only fresh copies let the failures run out.
    const int reach = RunInChildProcess([&] {
        ArmAllocationFailure(0);
        manager.LoadAddins(directory);
        return DisarmAllocationFailure() < 100 ? 1 : 0;
    });
    if (reach == -2 || reach == 1) {
        GTEST_SKIP() << (reach == 1 ? "the libraries' allocations are out of this executable's reach"
                                    : "the system makes no copies of a running process");
    }
    ASSERT_EQ(reach, 0);

    const auto batch = [&](std::size_t failing) {
        int outcome = 0;
        ArmAllocationFailure(failing);
        try {
            manager.LoadAddins(directory);
        } catch (const std::bad_alloc&) {
            outcome |= kLeftTheCall;
        }
        if (DisarmAllocationFailure() < failing) {
            outcome |= kRanToTheEnd;
        }
        if (os::ReadEnvironmentVariable(PathVariable()) != previous) {
            outcome |= kPathChanged;
        }
        // The same batch again, nothing failing: a record the failed one entered is refused as
        // a duplicate, and every one is loaded, the intrinsic ones through their ids' set.
        WarningCapture warnings;
        manager.LoadAddins(directory);
        for (const std::wstring& id : kIds) {
            if (manager.FindAddin(id) == nullptr || !manager.IsAddinLoaded(id)) {
                outcome |= kNotLoaded;
            }
        }
        for (const Warning& warning : warnings.Manager()) {
            if (warning.line != 386 || warning.function != "zant::AddinManager::ReadAddins" ||
                warning.message.rfind(L"Addin id重复：", 0) != 0) {
                outcome |= kOtherWarning;
            }
        }
        if (os::ReadEnvironmentVariable(PathVariable()) != previous) {
            outcome |= kPathChanged;
        }
        return outcome;
    };

    std::size_t failing = 1;
    std::size_t leftTheCall = 0;
    for (;; ++failing) {
        ASSERT_LT(failing, 100000u) << "the batch never ran to its end";
        const int outcome = RunInChildProcess([&] { return batch(failing); });
        ASSERT_GE(outcome, 0) << "allocation " << failing << " ended the process";
        EXPECT_EQ(outcome & ~(kLeftTheCall | kRanToTheEnd), 0) << "allocation " << failing;
        leftTheCall += (outcome & kLeftTheCall) != 0 ? 1 : 0;
        if ((outcome & kRanToTheEnd) != 0) {
            EXPECT_EQ(outcome & kLeftTheCall, 0);
            break;
        }
    }
    RecordProperty("failedAllocations", static_cast<int>(failing - 1));
    RecordProperty("leftTheCall", static_cast<int>(leftTheCall));
    std::cout << failing - 1 << " allocations failed in turn, " << leftTheCall << " of them left the call\n";
}

}  // namespace
}  // namespace zant::test
