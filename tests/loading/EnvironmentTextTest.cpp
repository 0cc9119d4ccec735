// The texts loading hands to the environment: never rewritten or freed while a reader may hold
// one, and one per distinct value, so that memory stays bounded over any number of loads.
#include "zant/test/LoadingFixture.h"

#include "zant/os/Utf8.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/OsProbe.h"

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zant::test {
namespace {

// What getenv gives for the search path now; null when it is not set.
const char* SearchPathText()
{
    return std::getenv(os::ToUtf8(PathVariable()).c_str());
}

// On Windows the C run time's copy of the environment does not follow SetEnvironmentVariableW,
// and the system copies every value it is given: there is no text a reader could hold.
class EnvironmentTextTest : public LoadingTest {
protected:
    void SetUp() override
    {
        if (PathVariable() == L"Path") {
            GTEST_SKIP() << "the system copies every value it is given";
        }
        m_original = os::ReadEnvironmentVariable(PathVariable());
        // Some hundreds of characters, as a host's search path has, one of them not ASCII.
        os::WriteEnvironmentVariable(PathVariable(), previous);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            os::WriteEnvironmentVariable(PathVariable(), m_original);
        }
    }

    // The three values the search path takes around a load of a module beside the executable.
    std::set<std::string> LoadValues() const
    {
        std::wstring moduleDirectory = ExecutableDirectory();
        moduleDirectory.pop_back();
        const std::wstring teigha = ExecutableDirectory() + L"Teigha" + PathListSeparator() + previous;
        return {os::ToUtf8(previous), os::ToUtf8(teigha), os::ToUtf8(moduleDirectory + PathListSeparator() + teigha)};
    }

    const std::wstring previous = L"/zant/\u6A21\u5757/" + std::wstring(400, L'p');

private:
    std::wstring m_original;
};

// Keeps what getenv gives for the search path while the add-in is announced.
class KeepingHandler : public IAddinEventHandler {
public:
    void On(IAddinEventArgs*) override
    {
        kept = SearchPathText();
        copy = kept == nullptr ? std::string() : std::string(kept);
    }
    const char* kept = nullptr;
    std::string copy;
};

TEST_F(EnvironmentTextTest, KeptTextsStayValidAndUnchangedAcrossLoads)
{
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B", false, false, {L"A"})});
    const char* const before = SearchPathText();
    ASSERT_NE(before, nullptr);
    const std::string beforeCopy = before;

    KeepingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);
    ASSERT_EQ(manager.LoadAddin(L"B"), Succeeded);  // A's load nests inside B's
    manager.GetAddinEvent()->RemoveHandler(&handler);
    ASSERT_NE(handler.kept, nullptr);
    // The guards have set the search path back: to a text of the same value, and the kept one
    // untouched (AddressSanitizer reports a read of a freed one).
    EXPECT_EQ(SearchPathText(), beforeCopy);
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_EQ(manager.UnLoadAddin(L"B", nullptr), Succeeded);
        ASSERT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
        ASSERT_EQ(manager.LoadAddin(L"B"), Succeeded);
    }
    EXPECT_EQ(std::string(before), beforeCopy);
    EXPECT_EQ(std::string(handler.kept), handler.copy);
    EXPECT_EQ(LoadValues().count(handler.copy), 1u) << handler.copy;
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(EnvironmentTextTest, ReaderThreadNeverSeesATornValueDuringAThousandLoads)
{
    Register({AddinDescriptor(L"A", L"A")});
    const std::set<std::string> values = LoadValues();
    std::atomic<bool> done{false};
    std::size_t reads = 0;
    std::size_t torn = 0;
    std::string example;
    // A host thread reading the search path while the manager loads, as the C library lets it.
    std::thread reader([&] {
        while (!done.load(std::memory_order_relaxed)) {
            const char* const text = SearchPathText();
            const std::string value = text == nullptr ? std::string("(unset)") : std::string(text);
            ++reads;
            if (values.count(value) == 0) {
                ++torn;
                example = value;
            }
        }
    });
    for (int load = 0; load < 1000; ++load) {
        if (manager.LoadAddin(L"A") != Succeeded || manager.UnLoadAddin(L"A", nullptr) != Succeeded) {
            break;
        }
    }
    done = true;
    reader.join();
    EXPECT_FALSE(manager.IsAddinLoaded(L"A"));
    EXPECT_EQ(Records().size(), 2000u) << "a thousand loads and unloads";
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads, for example " << example.substr(0, 200);
}

TEST_F(EnvironmentTextTest, HeapStaysBoundedOverRepeatedRounds)
{
    if (HeapInUse() == 0) {
        GTEST_SKIP() << "the C library does not say how much of its heap is in use";
    }
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B", false, false, {L"A"})});
    const auto round = [&] {
        for (int cycle = 0; cycle < 100; ++cycle) {
            ASSERT_EQ(manager.LoadAddin(L"B"), Succeeded);
            ASSERT_EQ(manager.UnLoadAddin(L"B", nullptr), Succeeded);
            ASSERT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
        }
        ClearRecords();
    };
    // The first round makes the texts of the values the search path takes; later ones reuse them.
    round();
    const std::size_t before = HeapInUse();
    for (int rounds = 0; rounds < 10; ++rounds) {
        round();
    }
    // Each load sets four values of some 500 bytes: 1,000 loads would keep 2 MB were they new.
    EXPECT_LT(HeapInUse(), before + 16 * 1024) << "from " << before;
    EXPECT_TRUE(warnings.All().empty());
}

#ifndef _WIN32
// Each distinct search path a host hands the manager leaves the texts of its load behind for
// good, since a reader may hold them: they must cost about the texts themselves (the C library's
// setenv keeps some 1.1 KB for a 1 KB value), not kilobytes of bookkeeping each.
TEST_F(EnvironmentTextTest, EachDistinctSearchPathCostsAboutItsText)
{
    if (HeapInUse() == 0) {
        GTEST_SKIP() << "the C library does not say how much of its heap is in use";
    }
    Register({AddinDescriptor(L"A", L"A")});
    constexpr std::size_t kValues = 2000;
    constexpr std::size_t kLength = 1000;
    // The host's own texts, made before the count starts; never freed, since the environment
    // points into them.
    auto* const texts = new std::vector<std::string>();
    texts->reserve(kValues);
    const std::string name = os::ToUtf8(PathVariable()) + "=";
    for (std::size_t value = 0; value < kValues; ++value) {
        std::string text = name + "/host/" + std::to_string(value) + "/";
        text.resize(name.size() + kLength, 'p');
        texts->push_back(std::move(text));
    }
    const auto loadUnder = [&](std::string& text) {
        ASSERT_EQ(::putenv(text.data()), 0);
        ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
        ASSERT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
        ClearRecords();
    };
    loadUnder(texts->front());  // what the first load makes once, whatever the value
    const std::size_t before = HeapInUse();
    for (std::size_t value = 1; value < kValues; ++value) {
        loadUnder((*texts)[value]);
    }
    const std::size_t perValue = (HeapInUse() - before) / (kValues - 1);
    // A load keeps two texts: its own value (the module's directory and "Teigha" in front of
    // the host's) and the host's, to set back.
    EXPECT_LT(perValue, 4 * kLength) << "bytes kept per distinct value of " << kLength << " characters";
    RecordProperty("bytes_kept_per_distinct_value", static_cast<int>(perValue));
    EXPECT_TRUE(warnings.All().empty());
}
#endif

}  // namespace
}  // namespace zant::test
