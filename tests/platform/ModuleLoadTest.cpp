// Tests of FileSystem::LoadModule against the test add-in modules built beside this executable.
#include "zant/os/OsLayer.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FileSystem.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/ModuleFile.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"
#include "zant/test/Recorder.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo: Windows has no FIFOs in its file system
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

using zant::FileSystem;
using zant::StringUtil;

bool IsPosix()
{
    return zant::os::PathSeparator() == L'/';
}

// The one warning a failed load must issue: from FileSystem, naming the path, then the reason.
// Returns the loader's reason.
std::wstring ExpectLoadWarning(const zant::test::WarningCapture& capture, const std::wstring& path)
{
    EXPECT_EQ(capture.All().size(), 1u) << StringUtil::ToString(path);
    if (capture.All().empty()) {
        return std::wstring();
    }
    const zant::DebugWarning& warning = capture.All()[0];
    EXPECT_EQ(warning.file, "FileSystem");
    EXPECT_EQ(warning.function, "zant::FileSystem::LoadModule");
    const std::wstring prefix = L"cannot load module " + path + L": ";
    EXPECT_EQ(warning.message.compare(0, prefix.size(), prefix), 0) << StringUtil::ToString(warning.message);
    const std::wstring reason = warning.message.size() > prefix.size() ? warning.message.substr(prefix.size()) : L"";
    EXPECT_FALSE(reason.empty()) << "no reason in " << StringUtil::ToString(warning.message);
    return reason;
}

TEST(LoadModuleTest, GoodModuleLoadsAndItsEntryPointsAreFound)
{
    zant::test::WarningCapture capture;
    zant::test::ClearRecords();
    const zant::ModuleHandle module = FileSystem::LoadModule(zant::test::ModulePath(L"A"));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(capture.All().empty());

    void* initialize = zant::os::FindSymbol(module, "InitializeAddin");
    ASSERT_NE(initialize, nullptr);
    EXPECT_NE(zant::os::FindSymbol(module, "UnInitializeAddin"), nullptr);
    EXPECT_EQ(zant::os::FindSymbol(module, "NoSuchEntryPoint"), nullptr);
    // It is the add-in's own entry point: calling it leaves the add-in's mark.
    reinterpret_cast<void (*)()>(initialize)();
    EXPECT_EQ(zant::test::Records(), std::vector<std::wstring>{L"init:A"});

    EXPECT_TRUE(zant::os::CloseModule(module));
    zant::test::ClearRecords();
}

TEST(LoadModuleTest, ModuleWithoutAnEntryPointStillLoads)
{
    zant::test::WarningCapture capture;
    const zant::ModuleHandle module = FileSystem::LoadModule(zant::test::ModulePath(L"NoInit"));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(capture.All().empty());
    EXPECT_EQ(zant::os::FindSymbol(module, "InitializeAddin"), nullptr);
    EXPECT_NE(zant::os::FindSymbol(module, "UnInitializeAddin"), nullptr);
    EXPECT_TRUE(zant::os::CloseModule(module));
}

TEST(LoadModuleTest, PathWithNonAsciiCharactersLoads)
{
    zant::test::TempTree tree;
    const std::string directory = "\xE6\xA8\xA1\xE5\x9D\x97 \xC3\xA9";  // a Chinese word and an accent, in UTF-8
    const std::string file = StringUtil::ToString(zant::test::ModuleName(L"A"));
    const std::wstring path = tree.CopyModule(L"A", directory + "/" + file);
    zant::test::WarningCapture capture;
    const zant::ModuleHandle module = FileSystem::LoadModule(path);
    ASSERT_NE(module, nullptr) << (capture.All().empty() ? "" : StringUtil::ToString(capture.All()[0].message));
    EXPECT_NE(zant::os::FindSymbol(module, "InitializeAddin"), nullptr);
    EXPECT_TRUE(zant::os::CloseModule(module));
}

TEST(LoadModuleTest, WhatIsNotALoadableModuleGivesNullAndOneWarning)
{
    zant::test::TempTree tree;
    const std::wstring suffix = StringUtil::ToWString(ZANT_TEST_MODULE_SUFFIX);
    const std::wstring cases[] = {
        tree.WriteBytes("NotAModule" + StringUtil::ToString(suffix), "this is text, not a module\n"),
        tree.WriteBytes("Empty" + StringUtil::ToString(suffix), ""),
        tree.Path("Missing" + StringUtil::ToString(suffix)),
        tree.MakeDirectory("Directory" + StringUtil::ToString(suffix)),
        std::wstring(),  // no path at all (some loaders take it for the main program)
    };
    for (const std::wstring& path : cases) {
        SCOPED_TRACE(StringUtil::ToString(path));
        zant::test::WarningCapture capture;
        EXPECT_EQ(FileSystem::LoadModule(path), nullptr);
        ExpectLoadWarning(capture, path);
    }
}

TEST(LoadModuleTest, MissingDependentLibraryFailsWithTheLoadersReason)
{
    const std::wstring path = zant::test::ModulePath(L"MissingLibrary");
    ASSERT_TRUE(zant::FileInfo(path).IsFile());  // the module itself is there
    zant::test::WarningCapture capture;
    EXPECT_EQ(FileSystem::LoadModule(path), nullptr);
    const std::wstring reason = ExpectLoadWarning(capture, path);
    if (IsPosix()) {
        // The POSIX loader names what it did not find; Windows gives only a code and its text.
        EXPECT_NE(reason.find(L"ZantTestAbsent"), std::wstring::npos) << StringUtil::ToString(reason);
    }
}

// Only a loader that binds lazily would accept a module with an undefined symbol; the add-in
// must fail when it is loaded, not when the symbol is first called. (Windows cannot link such
// a module at all, so there is none to load there.)
TEST(LoadModuleTest, UndefinedSymbolFailsAtLoadTime)
{
    if (!IsPosix()) {
        GTEST_SKIP() << "no module with an undefined symbol can be built on Windows";
    }
    const std::wstring path = zant::test::ModulePath(L"Unresolved");
    ASSERT_TRUE(zant::FileInfo(path).IsFile());
    zant::test::WarningCapture capture;
    const zant::ModuleHandle module = FileSystem::LoadModule(path);
    EXPECT_EQ(module, nullptr);
    if (module != nullptr) {
        zant::os::CloseModule(module);
    }
    const std::wstring reason = ExpectLoadWarning(capture, path);
    EXPECT_NE(reason.find(L"ZantTestNowhereDefined"), std::wstring::npos) << StringUtil::ToString(reason);
}

// The manager's load looks at a module file once (ModuleFile) where it used to ask FileInfo and
// then FileSystem::LoadModule: for every kind of file both roads give the same answer, the same
// handle or null, and the same warning to the letter (file, line, function, text, author, date),
// and the look keeps nothing open.
TEST(LoadModuleTest, ModuleFileAnswersAsFileInfoAndLoadsAsLoadModule)
{
    zant::test::TempTree tree;
    const std::string suffix = ZANT_TEST_MODULE_SUFFIX;
    std::string real;
    {
        std::ifstream in(zant::test::Native(zant::test::ModulePath(L"A")), std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(real.size(), 8192u);
    std::vector<std::wstring> paths = {
        zant::test::ModulePath(L"A"),
        zant::test::ModulePath(L"MissingLibrary"),
        tree.WriteBytes("Truncated" + suffix, real.substr(0, 4096)),  // cut inside its load segments
        tree.WriteBytes("Headless" + suffix, std::string(64, '\0') + real.substr(64)),
        tree.WriteBytes("Text" + suffix, "this is text, not a module\n"),
        tree.WriteBytes("Empty" + suffix, ""),
        tree.Path("Missing" + suffix),
        tree.MakeDirectory("Directory" + suffix),
        std::wstring(),
    };
#ifndef _WIN32
    paths.push_back(zant::test::ModulePath(L"Unresolved"));
    // No writer: a look that waited for one would hang here. (The loader itself would: a load
    // asks ModuleFile first and never hands it anything but a file.)
    const std::wstring fifo = tree.Path("Fifo" + suffix);
    ASSERT_EQ(::mkfifo(zant::test::Native(fifo).c_str(), 0600), 0);
    EXPECT_FALSE(zant::internal::ModuleFile(fifo).IsFile());
#endif
    // A module that cannot be read is a file all the same; the loader then refuses it. (Whoever
    // may read every file, as root may, finds it readable: then it loads.)
    const std::wstring unreadable = tree.CopyModule(L"A", "Unreadable" + suffix);
    std::filesystem::permissions(zant::test::Native(unreadable), std::filesystem::perms::none);
    paths.push_back(unreadable);

    for (const std::wstring& path : paths) {
        SCOPED_TRACE(StringUtil::ToString(path));
        zant::test::WarningCapture viaLoadModule;
        const zant::ModuleHandle expected = FileSystem::LoadModule(path);
        const std::vector<zant::DebugWarning> expectedWarnings = viaLoadModule.All();
        viaLoadModule.Clear();

        const std::size_t handles = zant::test::CountOpenHandles();
        const zant::internal::ModuleFile file(path);
        EXPECT_EQ(zant::test::CountOpenHandles(), handles) << "the look at the file keeps it open";
        EXPECT_EQ(file.IsFile(), zant::FileInfo(path).IsFile());
        const zant::ModuleHandle module = file.Load();
        EXPECT_EQ(module, expected) << "the loader hands out the same handle for the same module";
        ASSERT_EQ(viaLoadModule.All().size(), expectedWarnings.size());
        for (std::size_t i = 0; i < expectedWarnings.size(); ++i) {
            const zant::DebugWarning& got = viaLoadModule.All()[i];
            const zant::DebugWarning& want = expectedWarnings[i];
            EXPECT_EQ(std::tie(got.file, got.line, got.function, got.message, got.author, got.date),
                      std::tie(want.file, want.line, want.function, want.message, want.author, want.date));
        }
        for (const zant::ModuleHandle loaded : {module, expected}) {
            if (loaded != nullptr) {
                zant::os::CloseModule(loaded);
            }
        }
    }
    std::filesystem::permissions(zant::test::Native(unreadable), std::filesystem::perms::owner_all);
}

TEST(LoadModuleTest, NullHandlesAreRefused)
{
    EXPECT_EQ(zant::os::FindSymbol(nullptr, "InitializeAddin"), nullptr);
    EXPECT_FALSE(zant::os::CloseModule(nullptr));
}

}  // namespace
