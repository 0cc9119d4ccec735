// Tests of reading descriptors when pugixml's allocator runs out: every allocation the reader's
// parse makes is failed in turn, and each failure must end as an unreadable descriptor.
#include "zant/addin/AddinManager.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using zant::test::AddinDescriptor;
using zant::test::TempTree;
using zant::test::Warning;

// pugixml's allocator replaced by one that counts and fails the n-th request (0: none).
struct CountingAllocator {
    static inline std::size_t requests = 0;
    static inline std::size_t failAt = 0;
    static inline std::size_t allocations = 0;
    static inline std::size_t deallocations = 0;

    static void Reset(std::size_t failing)
    {
        requests = allocations = deallocations = 0;
        failAt = failing;
    }

    static void* Allocate(std::size_t size)
    {
        if (++requests == failAt) {
            return nullptr;
        }
        void* block = std::malloc(size);
        if (block != nullptr) {
            ++allocations;
        }
        return block;
    }

    static void Deallocate(void* block)
    {
        if (block != nullptr) {
            ++deallocations;
        }
        std::free(block);
    }
};

class DescriptorMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_allocate = pugi::get_memory_allocation_function();
        m_deallocate = pugi::get_memory_deallocation_function();
        CountingAllocator::Reset(0);
        pugi::set_memory_management_functions(CountingAllocator::Allocate, CountingAllocator::Deallocate);
    }

    void TearDown() override { pugi::set_memory_management_functions(m_allocate, m_deallocate); }

    zant::AddinManager* manager = static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());

private:
    pugi::allocation_function m_allocate = nullptr;
    pugi::deallocation_function m_deallocate = nullptr;
};

struct Encoding {
    const char* name;
    bool utf16;
};

void PrintTo(const Encoding& encoding, std::ostream* out)
{
    *out << encoding.name;
}

class DescriptorMemoryEncodingTest : public DescriptorMemoryTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(DescriptorMemoryEncodingTest, EveryFailedAllocationGivesTheReadFailureAndLeaksNothing)
{
    TempTree tree;
    // Every field and a dependency list, so that every part of the reader runs.
    const std::string name = GetParam().name;
    const std::wstring id = L"Memory" + std::wstring(name.begin(), name.end());
    const zant::test::Descriptor descriptor = AddinDescriptor(id, L"A", true, false, {L"Core", L"Geometry", L"几何"});
    const std::wstring path = GetParam().utf16 ? tree.WriteDescriptorUtf16("cfg/memory.addin", descriptor)
                                               : tree.WriteDescriptor("cfg/memory.addin", descriptor);

    // The reader must use the allocator set here: the test and the library share one pugixml.
    {
        bool valid = false;
        CountingAllocator::Reset(0);
        manager->ReadAddin(path, valid);
        ASSERT_TRUE(valid);
        if (CountingAllocator::allocations == 0) {
            GTEST_SKIP() << "the library has a pugixml of its own (a static copy), out of this test's reach";
        }
    }

    const Warning readFailed{390, "zant::AddinManager::ReadAddins",
                             L"从Addin配置文件" + path + L"中读取Addin信息失败"};
    std::size_t failing = 1;
    for (;; ++failing) {
        ASSERT_LT(failing, 10000u) << "the read never succeeded";
        zant::test::WarningCapture warnings;
        CountingAllocator::Reset(failing);
        ASSERT_NO_THROW(manager->ReadAddins(tree.Path("cfg"))) << "allocation " << failing;
        EXPECT_EQ(CountingAllocator::allocations, CountingAllocator::deallocations) << "allocation " << failing;
        if (CountingAllocator::requests < failing) {
            break;  // nothing failed: the read ran to the end
        }
        EXPECT_EQ(warnings.Manager(), std::vector<Warning>{readFailed}) << "allocation " << failing;
        ASSERT_EQ(manager->FindAddin(id), nullptr) << "allocation " << failing;
    }

    // The last read, with nothing failed, registered the add-in in full.
    RecordProperty("failedAllocations", static_cast<int>(failing - 1));
    const zant::AddinInfo* info = manager->FindAddin(id);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsLoadAtStartUp());
    EXPECT_EQ(info->GetDependencies().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Encodings, DescriptorMemoryEncodingTest,
                         ::testing::Values(Encoding{"Utf8", false}, Encoding{"Utf16WithBom", true}),
                         [](const ::testing::TestParamInfo<Encoding>& param) { return std::string(param.param.name); });

}  // namespace
