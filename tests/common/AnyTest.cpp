// Tests of the value holder zant::any: its two storage forms, its shared policies and any_cast.
#include "zant/common/any.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

using zant::any;
using zant::any_cast;
namespace anyimpl = zant::anyimpl;

// Whether `address` lies inside the holder object, that is in its own slot.
bool InsideHolder(const any& holder, const void* address)
{
    // Comparing as char pointers measures the range in bytes; it is half open, so the address just
    // past the holder counts as outside.
    const char* begin = reinterpret_cast<const char*>(&holder);
    const char* at = static_cast<const char*>(address);
    return at >= begin && at < begin + sizeof(any);
}

// Long enough to leave the string's small buffer, so a shared heap copy would really be shared.
const std::wstring kLongId = L"Geometry.Kernel.Tools.带中文的标识.0123456789";

TEST(AnyTest, EmptyHolderHasTheEmptyMarkerPolicyWhichTouchesNoSlot)
{
    const any holder;
    const anyimpl::IPolicy* policy = holder.GetPolicy();
    EXPECT_EQ(policy, anyimpl::GetPolicy<anyimpl::empty_any>());
    EXPECT_TRUE(holder.empty());
    // No C++ type has size 0, so even a marker without data reports 1.
    EXPECT_EQ(policy->GetSize(), 1u);
    EXPECT_EQ(policy->GetTypeHash(), typeid(anyimpl::empty_any).hash_code());
    EXPECT_TRUE(InsideHolder(holder, holder.GetValue()));

    // The small form answers with the slot's own address and has nothing to delete.
    int marker = 0;
    // The slot holds the address of a stack int. A policy that took the slot's content for a heap
    // pointer would return &marker instead of &slot, and its Delete would free stack memory.
    void* slot = &marker;
    EXPECT_EQ(policy->GetValue(&slot), static_cast<void*>(&slot));
    policy->Delete(&slot);
    EXPECT_EQ(slot, &marker);
}

TEST(AnyTest, WideStringIsHeldOnTheHeapAndCopiesAreIndependent)
{
    // Kept in a unique_ptr so that the original can be destroyed while the copy is still in scope.
    auto original = std::make_unique<any>(kLongId);
    const anyimpl::IPolicy* policy = original->GetPolicy();
    EXPECT_FALSE(original->empty());
    EXPECT_EQ(policy->GetSize(), sizeof(std::wstring));
    EXPECT_EQ(policy->GetTypeHash(), typeid(std::wstring).hash_code());
    // An address outside the holder tells the heap form from the small one, whose value lies in
    // the slot.
    EXPECT_FALSE(InsideHolder(*original, original->GetValue()));

    const any copy(*original);
    EXPECT_EQ(copy.GetPolicy(), policy);
    EXPECT_NE(copy.GetValue(), original->GetValue());

    // The original goes before the copy is read: had both held one string, the cast below would
    // reach freed memory.
    original.reset();
    const std::wstring* text = any_cast<std::wstring>(&copy);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, kLongId);
}

TEST(AnyTest, ResetEmptiesTheHolder)
{
    any holder(kLongId);
    holder.reset();
    EXPECT_TRUE(holder.empty());
    EXPECT_EQ(holder.GetPolicy(), anyimpl::GetPolicy<anyimpl::empty_any>());
    // The cast must give null here, not a stale pointer to the deleted string.
    EXPECT_EQ(any_cast<std::wstring>(&holder), nullptr);
    holder.reset();  // an empty holder stays empty
    EXPECT_TRUE(holder.empty());
}

TEST(AnyTest, AssigningAHolderOfTheSameTypeCopiesIntoTheHeldObject)
{
    any target(std::wstring(L"old"));
    // Remembered to show that assignment between equal types writes into the existing string: its
    // address stays while its text changes from "old" to kLongId.
    const void* before = target.GetValue();
    const any source(kLongId);

    target = source;
    EXPECT_EQ(target.GetValue(), before);
    EXPECT_NE(target.GetValue(), source.GetValue());
    ASSERT_NE(any_cast<std::wstring>(&target), nullptr);
    EXPECT_EQ(*any_cast<std::wstring>(&target), kLongId);

    // Self-assignment must not free or clear the text before copying it. Going through a reference
    // avoids the compiler warning that target = target can give.
    any& alias = target;
    target = alias;
    EXPECT_EQ(*any_cast<std::wstring>(&target), kLongId);
}

TEST(AnyTest, AssigningAHolderOfAnotherTypeTakesItsPolicyAndValue)
{
    // An int object cannot take a string's value, so the policy has to change together with the
    // value.
    any target(42);
    const any text(kLongId);
    target = text;
    EXPECT_EQ(target.GetPolicy(), text.GetPolicy());
    EXPECT_NE(target.GetValue(), text.GetValue());
    ASSERT_NE(any_cast<std::wstring>(&target), nullptr);
    EXPECT_EQ(*any_cast<std::wstring>(&target), kLongId);

    // Assigning an empty holder drops the string, so the next assignment starts from an empty
    // target and takes a plain value, not a holder.
    target = any();
    EXPECT_TRUE(target.empty());

    target = std::wstring(L"value");
    ASSERT_NE(any_cast<std::wstring>(&target), nullptr);
    EXPECT_EQ(*any_cast<std::wstring>(&target), L"value");
}

TEST(AnyTest, AssigningTheHeldValueToItsOwnHolderKeepsIt)
{
    any text(kLongId);
    // The right side refers to the string inside the holder itself. Releasing the old value before
    // copying the new one would read freed memory.
    text = *any_cast<std::wstring>(&text);
    ASSERT_NE(any_cast<std::wstring>(&text), nullptr);
    EXPECT_EQ(*any_cast<std::wstring>(&text), kLongId);

    any number(42);
    number = *any_cast<int>(&number);
    ASSERT_NE(any_cast<int>(&number), nullptr);
    EXPECT_EQ(*any_cast<int>(&number), 42);
}

TEST(AnyTest, HoldersOfOneTypeShareOnePolicyObject)
{
    const any first(std::wstring(L"A"));
    const any second(std::wstring(L"B"));
    const any number(7);
    EXPECT_EQ(first.GetPolicy(), second.GetPolicy());
    EXPECT_EQ(first.GetPolicy(), anyimpl::GetPolicy<std::wstring>());
    EXPECT_NE(number.GetPolicy(), first.GetPolicy());
    // The values differ, 7 and 8, yet the policy is the same: it depends on the type alone.
    EXPECT_EQ(number.GetPolicy(), any(8).GetPolicy());
}

TEST(AnyTest, AnyCastGivesTheValueOnlyForTheHeldType)
{
    const any empty;
    const any text(std::wstring(L"id"));
    const any number(7);

    EXPECT_EQ(any_cast<std::wstring>(nullptr), nullptr);
    EXPECT_EQ(any_cast<std::wstring>(&empty), nullptr);
    // The empty holder's policy is the one for empty_any, so a bare type comparison would match;
    // null is still required.
    EXPECT_EQ(any_cast<anyimpl::empty_any>(&empty), nullptr);
    EXPECT_EQ(any_cast<int>(&text), nullptr);
    EXPECT_EQ(any_cast<std::string>(&text), nullptr);
    EXPECT_EQ(any_cast<std::wstring>(&number), nullptr);
    // An int and an unsigned have the same size, so a match by size would wrongly succeed; no
    // conversion is made either.
    EXPECT_EQ(any_cast<unsigned>(&number), nullptr);

    ASSERT_NE(any_cast<std::wstring>(&text), nullptr);
    EXPECT_EQ(*any_cast<std::wstring>(&text), L"id");
    ASSERT_NE(any_cast<int>(&number), nullptr);
    EXPECT_EQ(*any_cast<int>(&number), 7);
}

}  // namespace
