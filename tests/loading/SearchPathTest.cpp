// The module search path helpers: reading, prepending and the scope guard that puts it back.
#include "zant/addin/internal/SearchPath.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace zant::test {
namespace {

using detail::EnvironmentVariableGuard;
using detail::GetEnvironmentValue;
using detail::PrependToPath;
using detail::PrependToPathValue;
using detail::SearchPathScope;

// Sets the search path for one test (or removes it) and restores the process's own at the end.
class SearchPathTest : public ::testing::Test {
protected:
    SearchPathTest() : m_original(os::ReadEnvironmentVariable(PathVariable())) {}
    ~SearchPathTest() override { os::WriteEnvironmentVariable(PathVariable(), m_original); }

    static void SetPath(const std::optional<std::wstring>& value)
    {
        if (value) {
            os::WriteEnvironmentVariable(PathVariable(), *value);
        } else {
            RemoveEnvironmentVariable(PathVariable());
        }
    }
    static std::wstring Path() { return GetEnvironmentValue(PathVariable()); }

    const std::wstring sep = PathListSeparator();

private:
    std::wstring m_original;
};

TEST_F(SearchPathTest, PrependPutsTheDirectoryInFrontWithOneSeparator)
{
    struct Case {
        std::optional<std::wstring> path;
        std::wstring directory;
        std::wstring expected;
    };
    const std::wstring a = L"/opt/a", b = L"/opt/b", x = L"/opt/x";
    const Case cases[] = {
        {a + sep + b, x, x + sep + a + sep + b},
        {std::nullopt, x, x},                      // absent: no separator
        {L"", x, x},                               // empty: no separator
        {x + sep + a, x, x + sep + x + sep + a},   // listed already: listed twice
        {a, L"", sep + a},                         // the empty directory is put in front all the same
        {std::nullopt, L"", L""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SetPath(cases[i].path);
        EXPECT_EQ(PrependToPath(cases[i].directory), cases[i].expected) << "case " << i;
        EXPECT_EQ(Path(), cases[i].path.value_or(L"")) << "case " << i << ": prepending does not set the variable";
    }
}

TEST_F(SearchPathTest, GetEnvironmentValueOfAnEmptyOrUnknownNameIsEmpty)
{
    EXPECT_EQ(GetEnvironmentValue(L""), L"");
    EXPECT_EQ(GetEnvironmentValue(L"ZANT_TEST_NEVER_SET_VARIABLE"), L"");
    os::WriteEnvironmentVariable(L"ZANT_TEST_SET_VARIABLE", L"值 value");
    EXPECT_EQ(GetEnvironmentValue(L"ZANT_TEST_SET_VARIABLE"), L"值 value");
}

// Platform-specific by nature: Windows finds a variable whatever the letter case of its name,
// so "Path" is the variable the system's loader reads even where it was set as "PATH".
TEST_F(SearchPathTest, VariableNamesFollowThePlatformsLetterCaseRule)
{
    const bool windows = PathVariable() == L"Path";
    SetPath(L"set through the name the system spells");
    os::WriteEnvironmentVariable(L"ZANT_TEST_Case", L"value");
    EXPECT_EQ(GetEnvironmentValue(L"ZANT_TEST_CASE"), windows ? L"value" : L"");
    EXPECT_EQ(GetEnvironmentValue(windows ? L"PATH" : L"path"), windows ? Path() : L"");
    if (windows) {
        os::WriteEnvironmentVariable(L"PATH", L"C:\\a");
        EXPECT_EQ(PrependToPath(L"D:\\x"), L"D:\\x;C:\\a");
    }
}

TEST_F(SearchPathTest, GuardRestoresTheValueItFoundEvenAfterAThirdValue)
{
    SetPath(L"before");
    {
        EnvironmentVariableGuard guard(PathVariable(), L"inside");
        EXPECT_EQ(Path(), L"inside");
        SetPath(L"changed by an add-in");
    }
    EXPECT_EQ(Path(), L"before");
}

TEST_F(SearchPathTest, NestedGuardsRestoreLastInFirstOut)
{
    SetPath(L"before");
    {
        EnvironmentVariableGuard outer(PathVariable(), L"V1");
        {
            EnvironmentVariableGuard inner(PathVariable(), L"V2");
            EXPECT_EQ(Path(), L"V2");
        }
        EXPECT_EQ(Path(), L"V1");
    }
    EXPECT_EQ(Path(), L"before");
}

// Set back as it was found: absent, not set and empty (an empty search path is the current
// directory to a shell's search).
TEST_F(SearchPathTest, GuardOverAnAbsentVariableLeavesItAbsent)
{
    SetPath(std::nullopt);
    {
        EnvironmentVariableGuard guard(PathVariable(), L"inside");
        EXPECT_EQ(Path(), L"inside");
    }
    EXPECT_EQ(EnvironmentVariableSpelling(PathVariable()), L"");
}

TEST_F(SearchPathTest, GuardWithAnEmptyNameChangesNothing)
{
    SetPath(L"before");
    {
        EnvironmentVariableGuard guard(L"", L"inside");
        EXPECT_EQ(Path(), L"before");
        SetPath(L"changed meanwhile");
    }
    EXPECT_EQ(Path(), L"changed meanwhile");
}

TEST_F(SearchPathTest, GuardRestoresWhenAnExceptionPassesThrough)
{
    SetPath(L"before");
    try {
        EnvironmentVariableGuard guard(PathVariable(), L"inside");
        throw std::runtime_error("add-in failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Path(), L"before");
}

TEST_F(SearchPathTest, PrependToAValueJoinsAsPrependingToTheVariable)
{
    SetPath(L"the variable is not read");
    EXPECT_EQ(PrependToPathValue(L"/opt/x", L"/opt/a"), L"/opt/x" + sep + L"/opt/a");
    EXPECT_EQ(PrependToPathValue(L"/opt/x", L""), L"/opt/x");
    EXPECT_EQ(PrependToPathValue(L"", L"/opt/a"), sep + L"/opt/a");
}

// The scope of one load: the value it finds is the variable's, however it was set (by the
// layer, converted or not, or removed behind its back); it puts directories in front of that
// value, the same settings again as often as asked, and sets the value back once it has set
// anything, over whatever was set in between.
TEST_F(SearchPathTest, ScopeFindsTheValueOnceAndSetsItBackAfterItsSettings)
{
    const std::optional<std::wstring> found[] = {L"before", L"/\u6A21\u5757" + sep + L"/b", L"", std::nullopt};
    for (const auto& before : found) {
        SetPath(before);
        const std::wstring expected = before.value_or(L"");
        for (int round = 0; round < 2; ++round) {  // the second time the settings are made already
            {
                SearchPathScope scope;
                EXPECT_EQ(scope.Found(), expected);
                scope.PutInFront(L"/t");
                EXPECT_EQ(Path(), PrependToPathValue(L"/t", expected));
                scope.PutInFront(L"/d" + sep + L"/t");
                const std::wstring both = PrependToPathValue(L"/d", PrependToPathValue(L"/t", expected));
                EXPECT_EQ(Path(), both);
                {
                    SearchPathScope inner;  // a load from add-in code
                    EXPECT_EQ(inner.Found(), both);
                    inner.PutInFront(L"/e");
                    EXPECT_EQ(Path(), PrependToPathValue(L"/e", both));
                    RemoveEnvironmentVariable(PathVariable());  // the add-in's own doing
                }
                EXPECT_EQ(Path(), both);
                SetPath(L"changed by an add-in");
            }
            EXPECT_EQ(Path(), expected);
            EXPECT_EQ(EnvironmentVariableSpelling(PathVariable()), before ? PathVariable() : L"")
                << "an absent variable comes back absent";
            SetPath(before);
        }
    }
    // A scope that set nothing sets nothing back.
    SetPath(L"before");
    {
        SearchPathScope scope;
        SetPath(L"changed meanwhile");
    }
    EXPECT_EQ(Path(), L"changed meanwhile");
}

// A load's setting is remembered by its module path and the value found; a changed "Teigha"
// directory or another value found must not bring back a setting made for others.
TEST_F(SearchPathTest, ModuleSettingFollowsTheModuleTheValueFoundAndTheTeighaDirectory)
{
    struct Case {
        std::wstring found, modulePath, teigha, expected;
    };
    const std::wstring module = L"/m/a/x.so", other = L"/m/b/x.so";
    const Case cases[] = {
        {L"/p1", module, L"/t1", L"/m/a" + sep + L"/t1" + sep + L"/p1"},
        {L"/p1", module, L"/t1", L"/m/a" + sep + L"/t1" + sep + L"/p1"},
        {L"/p1", other, L"/t1", L"/m/b" + sep + L"/t1" + sep + L"/p1"},
        {L"/p1", module, L"/t2", L"/m/a" + sep + L"/t2" + sep + L"/p1"},
        {L"/p2", module, L"/t2", L"/m/a" + sep + L"/t2" + sep + L"/p2"},
        {L"", module, L"/t2", L"/m/a" + sep + L"/t2"},
        {L"/p1", module, L"/t1", L"/m/a" + sep + L"/t1" + sep + L"/p1"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SetPath(cases[i].found);
        {
            SearchPathScope scope;
            scope.PutModuleInFront(cases[i].modulePath, cases[i].teigha);
            EXPECT_EQ(Path(), cases[i].expected) << "case " << i;
        }
        EXPECT_EQ(Path(), cases[i].found) << "case " << i;
    }
}

TEST_F(SearchPathTest, ScopeSetsBackWhenAnExceptionPassesThrough)
{
    SetPath(L"before");
    try {
        SearchPathScope scope;
        scope.PutInFront(L"inside");
        throw std::runtime_error("add-in failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Path(), L"before");
}

}  // namespace
}  // namespace zant::test
