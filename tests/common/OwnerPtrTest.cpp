// Tests of the owning pointer zant::OwnerPtr and its deleters, on a type that counts its deletions.
#include "zant/common/OwnerPtr.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

namespace {

using zant::DeleterBase;
using zant::GetNullDeleter;
using zant::OwnerPtr;
using zant::OwnerPtrDeleter;

// Counts each destructor run, including those of objects on the stack, in one static shared by the
// tests.
struct Counted {
    inline static int destroyed = 0;
    ~Counted() { ++destroyed; }
};

class OwnerPtrTest : public ::testing::Test {
protected:
    // The static outlives a test, so each must start again from 0; a stack object dying at the end
    // of one test would otherwise be counted in the next.
    void SetUp() override { Counted::destroyed = 0; }
};

TEST_F(OwnerPtrTest, DestructionDeletesTheObjectOnceThroughItsOwnDeleter)
{
    {
        OwnerPtr<Counted> owner(new Counted);
        EXPECT_NE(owner.Get(), nullptr);
        EXPECT_NE(owner.GetDeleter(), GetNullDeleter());
        EXPECT_TRUE(owner.GetDeleter()->IsAllocated());
        EXPECT_EQ(Counted::destroyed, 0);
    }
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(OwnerPtrTest, EmptyPointersUseTheSharedNullDeleter)
{
    {
        const OwnerPtr<Counted> empty;
        const OwnerPtr<Counted> fromNull(nullptr);
        // A default-constructed pointer and one made from null must look the same from outside.
        for (const OwnerPtr<Counted>* owner : {&empty, &fromNull}) {
            EXPECT_EQ(owner->Get(), nullptr);
            EXPECT_FALSE(static_cast<bool>(*owner));
            EXPECT_EQ(owner->GetDeleter(), GetNullDeleter());
        }
    }
    // Asked after both empty pointers have died: their destruction must leave the shared deleter
    // usable and still marked as not allocated.
    EXPECT_FALSE(GetNullDeleter()->IsAllocated());
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(OwnerPtrTest, MoveAssignmentDeletesTheOldObjectAndEmptiesTheSource)
{
    struct Case {
        bool targetOwns;
        bool sourceOwns;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "target owns " << c.targetOwns << ", source owns " << c.sourceOwns);
        // SetUp runs once for the whole test, so each of the four rounds clears the count itself.
        Counted::destroyed = 0;
        {
            OwnerPtr<Counted> target(c.targetOwns ? new Counted : nullptr);
            OwnerPtr<Counted> source(c.sourceOwns ? new Counted : nullptr);
            // Read before the move, since the source gives null and the shared deleter afterwards.
            Counted* const moved = source.Get();
            DeleterBase* const movedDeleter = source.GetDeleter();

            target = std::move(source);
            // The old object must die during the assignment, not at the end of the scope. When
            // both sides own, the count is 1 here and 2 after the block; when only the source
            // owns, it is 0 and then 1.
            EXPECT_EQ(Counted::destroyed, c.targetOwns ? 1 : 0);
            EXPECT_EQ(target.Get(), moved);
            // The deleter travels with the pointer, so an empty source leaves the target with the
            // shared null deleter.
            EXPECT_EQ(target.GetDeleter(), movedDeleter);
            EXPECT_EQ(source.Get(), nullptr);
            EXPECT_EQ(source.GetDeleter(), GetNullDeleter());
        }
        // The source deletes nothing; the object moved over is deleted once, by the target.
        EXPECT_EQ(Counted::destroyed, (c.targetOwns ? 1 : 0) + (c.sourceOwns ? 1 : 0));
        EXPECT_FALSE(GetNullDeleter()->IsAllocated());
    }
}

TEST_F(OwnerPtrTest, MoveAssignmentToItselfKeepsTheObject)
{
    OwnerPtr<Counted> owner(new Counted);
    Counted* const object = owner.Get();
    OwnerPtr<Counted>& alias = owner;
    // Deleting the old object before looking at the source would leave the owner with a dangling
    // pointer, so self-move has to be a no-op.
    owner = std::move(alias);
    EXPECT_EQ(owner.Get(), object);
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(OwnerPtrTest, MoveConstructionTransfersOwnership)
{
    {
        OwnerPtr<Counted> source(new Counted);
        Counted* const object = source.Get();
        const OwnerPtr<Counted> target(std::move(source));
        EXPECT_EQ(target.Get(), object);
        EXPECT_EQ(source.Get(), nullptr);
        EXPECT_EQ(source.GetDeleter(), GetNullDeleter());
        EXPECT_EQ(Counted::destroyed, 0);
    }
    // Both pointers were destroyed at the brace, but the emptied source deletes nothing, so the
    // count is 1 and not 2.
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(OwnerPtrTest, DeleterDeletesOnceAndReleaseForgetsWithoutDeleting)
{
    // Without an OwnerPtr around it, the test makes the calls itself: DeleteObject for the object,
    // Destroy for the deleter.
    auto* deleter = new OwnerPtrDeleter<Counted>(new Counted);
    deleter->DeleteObject();
    EXPECT_EQ(Counted::destroyed, 1);
    deleter->DeleteObject();  // the pointer was forgotten: nothing is deleted twice
    EXPECT_EQ(Counted::destroyed, 1);
    deleter->Destroy();

    // This object is on the stack and must not be deleted, so Release has to come before
    // DeleteObject. The count stays 1 until the function ends and its destructor runs.
    Counted kept;
    auto* releasing = new OwnerPtrDeleter<Counted>(&kept);
    releasing->Release();
    releasing->DeleteObject();
    EXPECT_EQ(Counted::destroyed, 1);
    releasing->Destroy();
}

TEST_F(OwnerPtrTest, CreateNewGivesAnAllocatedDeleterHoldingNothing)
{
    OwnerPtr<Counted> owner(new Counted);
    DeleterBase* const shared = GetNullDeleter();
    // CreateNew is tried on an owning deleter and on the shared one; both must give a separate,
    // allocated deleter.
    for (DeleterBase* origin : {owner.GetDeleter(), shared}) {
        DeleterBase* fresh = origin->CreateNew();
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh, origin);
        EXPECT_NE(fresh, shared);
        EXPECT_TRUE(fresh->IsAllocated());
        // The count stays 0, which shows that the new deleter did not take over the object of the
        // deleter it came from.
        fresh->DeleteObject();
        EXPECT_EQ(Counted::destroyed, 0);
        fresh->Destroy();
    }

    // Destroying the shared deleter does nothing: it stays the one deleter of empty pointers.
    shared->Release();
    // The shared deleter accepts the same calls as an allocated one; the checks below, ending with
    // a new empty pointer, show that it survives them.
    shared->Destroy();
    EXPECT_EQ(GetNullDeleter(), shared);
    EXPECT_FALSE(shared->IsAllocated());
    EXPECT_EQ(OwnerPtr<Counted>().GetDeleter(), shared);
}

}  // namespace
