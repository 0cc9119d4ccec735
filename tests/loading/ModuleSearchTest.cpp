// Where the loader finds an add-in's own libraries, and how it reports a module whose start-up
// throws.
#include "zant/test/LoadingFixture.h"

#include "zant/addin/internal/SearchPath.h"
#include "zant/platform/internal/Environment.h"

#include <filesystem>
#include <ostream>
#include <system_error>

namespace zant::test {
namespace {

constexpr char kLoadAddin[] = "zant::AddinManager::LoadAddin";

// Makes a directory the process's current one for the life of a scope.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::wstring& directory) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(Native(directory));
    }
    ~CurrentDirectory()
    {
        std::error_code error;
        std::filesystem::current_path(m_previous, error);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};

using ModuleSearchTest = LoadingTest;

// The module needs a library "helper" that lies beside it, outside the executable's directory;
// a different library of that file name lies in the current directory. On Windows the current
// directory comes before Path, where the manager puts the module's directory, so only a load
// that searches the module's own directory first gets the right one.
TEST_F(ModuleSearchTest, ModuleGetsTheLibraryBesideItNotOnePlantedInTheCurrentDirectory)
{
    const std::wstring planted = ExecutableDirectory() + L"planted" + Separator();
    Descriptor descriptor = AddinDescriptor(L"UsesHelper", L"UsesHelper");
    descriptor.relativePath = planted + L"module" + Separator() + ModuleName(L"UsesHelper");
    Register({descriptor});

    const CurrentDirectory current(planted + L"current");
    ASSERT_EQ(manager.LoadAddin(L"UsesHelper"), Succeeded);
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"init:UsesHelper", L"helper beside:UsesHelper"}));
    EXPECT_TRUE(warnings.All().empty());
}

// Libraries an add-in takes from the search path, not from its own directory: "Teigha" beside
// the executable, which the manager puts on the search path, and a directory of the host's own.
// A library of the same file name lies in the current directory, which on Windows the standard
// search takes before the search path: the load must not let it win.
struct SearchPathLibrary {
    const wchar_t* id;
    const wchar_t* copy;       // which copy of its library the module must get
    bool onHostsSearchPath;    // the copy's directory is put on the host's search path first
};

void PrintTo(const SearchPathLibrary& library, std::ostream* out)
{
    *out << StringUtil::ToString(library.id);
}

class SearchPathLibraryTest : public ModuleSearchTest, public ::testing::WithParamInterface<SearchPathLibrary> {};

TEST_P(SearchPathLibraryTest, LibraryFromTheSearchPathWinsOverOnePlantedInTheCurrentDirectory)
{
    const SearchPathLibrary& library = GetParam();
    const std::wstring planted = ExecutableDirectory() + L"planted" + Separator();
    const std::wstring original = os::ReadEnvironmentVariable(PathVariable());
    if (library.onHostsSearchPath) {
        ASSERT_TRUE(os::WriteEnvironmentVariable(PathVariable(), detail::PrependToPathValue(planted + L"onpath", original)));
    }
    const std::wstring hostsPath = os::ReadEnvironmentVariable(PathVariable());
    Register({AddinDescriptor(library.id, library.id)});

    {
        const CurrentDirectory current(planted + L"current");
        ASSERT_EQ(manager.LoadAddin(library.id), Succeeded);
    }
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"init:" + std::wstring(library.id),
                                                    L"helper " + std::wstring(library.copy) + L":" + library.id}));
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), hostsPath);
    os::WriteEnvironmentVariable(PathVariable(), original);
}

INSTANTIATE_TEST_SUITE_P(Copies, SearchPathLibraryTest,
                         ::testing::Values(SearchPathLibrary{L"UsesTeighaHelper", L"teigha", false},
                                           SearchPathLibrary{L"UsesPathHelper", L"onpath", true}),
                         [](const ::testing::TestParamInfo<SearchPathLibrary>& param) {
                             return StringUtil::ToString(param.param.id);
                         });

// Windows fails the load of a module whose static constructor throws with the code GCC's run
// time raises its exceptions with, for which the system has no message: the reason says what
// it means. (On Linux the exception would pass through the dynamic loader and end the process.)
TEST_F(ModuleSearchTest, ModuleWhoseStaticConstructorThrowsIsFailedWithAReadableReason)
{
    if (PathVariable() != L"Path") {
        GTEST_SKIP() << "built for Windows only";
    }
    Register({AddinDescriptor(L"ThrowStatic", L"ThrowStatic")});
    const std::wstring path = ModulePath(L"ThrowStatic");

    EXPECT_EQ(manager.LoadAddin(L"ThrowStatic"), Failed);
    ASSERT_EQ(warnings.All().size(), 2u);
    const DebugWarning& reason = warnings.All()[0];
    EXPECT_EQ(reason.file, "FileSystem");
    EXPECT_EQ(reason.line, 15);
    EXPECT_EQ(reason.function, "zant::FileSystem::LoadModule");
    EXPECT_EQ(reason.message, L"cannot load module " + path +
                                  L": error 541541187: a C++ exception escaped the module's start-up"
                                  L" (a static constructor threw)");
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{231, kLoadAddin, L"加载模块" + path + L"失败"}}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"ThrowStatic"));
    EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace zant::test
