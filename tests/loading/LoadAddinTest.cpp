// Loading one add-in: its outcomes, the search path its module sees, the upgrade check, the event.
#include "zant/test/LoadingFixture.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/NdbUpgradeManager.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/OsProbe.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zant::test {
namespace {

// Loads add-ins one at a time through the manager and compares four things: the result code, the
// warnings, the process's search path, and the record that modules and event handlers append to in
// the order they run. The fixture swaps the search path for a short known value before a test body
// starts and puts the real one back when it is destroyed, so expected paths can be spelled out
// exactly. Handlers and warning callbacks read the path while a load is still running; the test
// bodies read it again afterwards, when it must be back.
constexpr char kLoadAddin[] = "zant::AddinManager::LoadAddin";

// A descriptor whose module is a copy made for the test, so that the test may delete or spoil it.
Descriptor CopiedModule(const TempTree& tree, const std::wstring& id, const std::wstring& module)
{
    Descriptor descriptor = AddinDescriptor(id, module);
    // The path from the descriptor is replaced by that of the copy under the tree's "modules"
    // directory, so removing the file leaves the built module in place for the other tests.
    descriptor.relativePath = tree.CopyModule(module, "modules/" + StringUtil::ToString(ModuleName(module)));
    return descriptor;
}

class LoadAddinTest : public LoadingTest {
protected:
    // The real path is read in the initialiser list, before the body overwrites it; read any
    // later, it would be the test's own value that the destructor puts back. Members are
    // initialised before the body runs, so previousPath is ready for the write.
    LoadAddinTest() : m_originalPath(os::ReadEnvironmentVariable(PathVariable()))
    {
        os::WriteEnvironmentVariable(PathVariable(), previousPath);
    }
    // A destructor also runs when a failed ASSERT leaves the test body early, so the changed path
    // does not reach the next test.
    ~LoadAddinTest() override { os::WriteEnvironmentVariable(PathVariable(), m_originalPath); }

    // A single entry without a list separator, such as /zant/previous where the separator is a
    // slash.
    const std::wstring previousPath = Separator() + L"zant" + Separator() + L"previous";

private:
    std::wstring m_originalPath;
};

TEST_F(LoadAddinTest, LoadedAddinRanItsEntryOnceAndWasAnnouncedOnce)
{
    RecordingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);
    Register({AddinDescriptor(L"A", L"A")});
    ASSERT_FALSE(manager.IsAddinLoaded(L"A"));

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_TRUE(manager.IsAddinLoaded(L"A"));
    EXPECT_TRUE(manager.IsAddinInitialized(L"A"));
    // The entry's line comes before the event's: the add-in is announced only after its entry has
    // run.
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"init:A", L"event 0 A"}));

    // Loaded already: nothing runs again.
    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"init:A", L"event 0 A"}));
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
}

TEST_F(LoadAddinTest, UnknownIdIsNotFoundWithoutWarning)
{
    // NotFound is also the result for a registered add-in whose module file is missing, but that
    // case warns; here the silence tells the two apart.
    EXPECT_EQ(manager.LoadAddin(L"Nobody"), NotFound);
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(LoadAddinTest, ModuleSeesItsDirectoryThenTeighaInFrontOfThePath)
{
    Register({AddinDescriptor(L"PathProbe", L"PathProbe")});
    ASSERT_EQ(manager.LoadAddin(L"PathProbe"), Succeeded);

    std::wstring moduleDirectory = ExecutableDirectory();
    moduleDirectory.pop_back();  // the directory name has no trailing separator
    const std::wstring sep = PathListSeparator();
    // With the executable in /opt/app/ and a colon between entries, this is
    // /opt/app:/opt/app/Teigha:/zant/previous. The module records the path it sees during the
    // load, so the old value may come back only after that.
    const std::wstring expected = moduleDirectory + sep + ExecutableDirectory() + L"Teigha" + sep + previousPath;
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"init:PathProbe", L"path " + expected + L":PathProbe"}));
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
}

// A host started without the search path must not find it set, and empty, after a load: to a
// shell's or execlp's search an empty search path is the current directory. While a load runs
// the value is the load's own directories alone, with no empty element where the host's was.
TEST_F(LoadAddinTest, SearchPathThatWasNotSetIsNotSetAfterEveryOutcome)
{
    const Descriptor gone = CopiedModule(tree, L"Gone", L"A");
    Register({gone, AddinDescriptor(L"NoInit", L"NoInit"), AddinDescriptor(L"PathProbe", L"PathProbe"),
              AddinDescriptor(L"LoadsDependant", L"LoadsDependant"), AddinDescriptor(L"Dependant", L"PathProbe")});
    std::filesystem::remove(Native(*gone.relativePath));

    const std::wstring sep = PathListSeparator();
    const std::wstring teigha = ExecutableDirectory() + L"Teigha";
    std::wstring besideExecutable = ExecutableDirectory();
    besideExecutable.pop_back();
    const std::wstring loading = besideExecutable + sep + teigha;
    struct Case {
        std::wstring id;
        AddinResult result;
        std::vector<std::wstring> seen;  // the values warning handlers and the probe saw
    };
    const Case cases[] = {
        {L"Gone", NotFound, {L"warning 200 " + teigha}},
        {L"NoInit", Failed, {L"warning 225 " + loading}},
        {L"PathProbe", Succeeded, {L"path " + loading + L":PathProbe"}},
        {L"LoadsDependant", Succeeded, {L"path " + loading + sep + loading + L":PathProbe"}},  // a load in a load
    };
    for (const Case& c : cases) {
        RemoveEnvironmentVariable(PathVariable());  // absent already after the first case
        ASSERT_EQ(EnvironmentVariableSpelling(PathVariable()), L"");
        ClearRecords();
        std::vector<std::wstring> seen;
        {
            const WarningCapture capture([&](const DebugWarning& warning) {
                seen.push_back(L"warning " + std::to_wstring(warning.line) + L" " +
                               os::ReadEnvironmentVariable(PathVariable()));
            });
            EXPECT_EQ(manager.LoadAddin(c.id), c.result) << StringUtil::ToString(c.id);
        }
        for (const std::wstring& record : Records()) {
            if (record.rfind(L"path ", 0) == 0) {
                seen.push_back(record);
            }
        }
        EXPECT_EQ(seen, c.seen) << StringUtil::ToString(c.id);
        EXPECT_EQ(EnvironmentVariableSpelling(PathVariable()), L"") << StringUtil::ToString(c.id) << ": still not set";
    }
}

// Windows finds a variable whatever the letter case of its name, and a host may have it spelled
// otherwise than "Path" (Wine starts programs with "PATH"): a load sets it back as it found it,
// its name included. POSIX names are exact, so there the one spelling is the only case.
TEST_F(LoadAddinTest, SearchPathComesBackUnderTheSpellingItWasFound)
{
    Register({AddinDescriptor(L"PathProbe", L"PathProbe")});
    const std::vector<std::wstring> spellings =
        PathVariable() == L"Path" ? std::vector<std::wstring>{L"PATH", L"Path", L"path"}
                                  : std::vector<std::wstring>{PathVariable()};
    for (const std::wstring& spelling : spellings) {
        ASSERT_TRUE(RemoveEnvironmentVariable(PathVariable()));
        ASSERT_TRUE(os::WriteEnvironmentVariable(spelling, previousPath));
        ASSERT_EQ(EnvironmentVariableSpelling(PathVariable()), spelling);
        ASSERT_EQ(manager.LoadAddin(L"PathProbe"), Succeeded);
        ASSERT_EQ(manager.UnLoadAddin(L"PathProbe", nullptr), Succeeded);
        EXPECT_EQ(EnvironmentVariableSpelling(PathVariable()), spelling);
        EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath) << StringUtil::ToString(spelling);
    }
}

// A warning handler may look at the search path: the missing module is warned about while it
// holds the "Teigha" directory in front (T;P), the loader's refusal and the missing entry while
// the module's own directory is in front of that too (D;T;P). Each load sets P back.
TEST_F(LoadAddinTest, WarningsAreIssuedWhileTheSearchPathHoldsTheValueOfTheirStep)
{
    const Descriptor gone = CopiedModule(tree, L"Gone", L"A");
    Descriptor junk = AddinDescriptor(L"Junk", L"A");
    // The file exists, so the load gets past the check for a missing module and fails in the
    // loader instead.
    junk.relativePath = tree.WriteBytes("modules/" + StringUtil::ToString(ModuleName(L"Junk")), "not a module");
    Register({gone, junk, AddinDescriptor(L"NoInit", L"NoInit")});
    // Removed after registration, so that it is the load that meets the missing file.
    std::filesystem::remove(Native(*gone.relativePath));

    const std::wstring sep = PathListSeparator();
    const std::wstring teigha = ExecutableDirectory() + L"Teigha" + sep + previousPath;
    const std::wstring junkDirectory = FilePath(*junk.relativePath).GetDirectoryName();
    std::wstring besideExecutable = ExecutableDirectory();
    besideExecutable.pop_back();
    struct Case {
        std::wstring id;
        AddinResult result;
        std::vector<std::pair<int, std::wstring>> warnings;  // line (0: the platform's) and the path it saw
    };
    const Case cases[] = {
        {L"Gone", NotFound, {{200, teigha}}},
        {L"Junk", Failed, {{0, junkDirectory + sep + teigha}, {231, junkDirectory + sep + teigha}}},
        {L"NoInit", Failed, {{225, besideExecutable + sep + teigha}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, std::wstring>> seen;
        // The path has to be read inside the callback, because after LoadAddin returns it is
        // previousPath again. The vector is declared before the capture and so outlives the
        // callback that refers to it.
        const WarningCapture capture([&](const DebugWarning& warning) {
            seen.emplace_back(warning.file == "FileSystem" ? 0 : warning.line, os::ReadEnvironmentVariable(PathVariable()));
        });
        EXPECT_EQ(manager.LoadAddin(c.id), c.result) << StringUtil::ToString(c.id);
        EXPECT_EQ(seen, c.warnings) << StringUtil::ToString(c.id);
        EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath) << StringUtil::ToString(c.id);
    }
}

// Records the search path at every announcement, then sets it to something else behind the
// manager's back (removed, as add-in code may do): each load must still set back what it found.
class PathChangingHandler : public IAddinEventHandler {
public:
    void On(IAddinEventArgs* args) override
    {
        Record(L"event " + *any_cast<std::wstring>(&args->GetData()) + L" path " +
               os::ReadEnvironmentVariable(PathVariable()));
        // Recording comes first, then the removal. When Dependant's event removes the variable,
        // the inner load must still put the outer value back, or the outer event would record an
        // empty or wrong path.
        RemoveEnvironmentVariable(PathVariable());
    }
};

TEST_F(LoadAddinTest, LoadFromAnEntryPointSeesItsOwnPathAndSetsBackTheOuterOne)
{
    // LoadsDependant's entry loads Dependant, whose module records the search path.
    Register({AddinDescriptor(L"LoadsDependant", L"LoadsDependant"), AddinDescriptor(L"Dependant", L"PathProbe")});
    PathChangingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);
    ASSERT_EQ(manager.LoadAddin(L"LoadsDependant"), Succeeded);
    manager.GetAddinEvent()->RemoveHandler(&handler);

    std::wstring moduleDirectory = ExecutableDirectory();
    moduleDirectory.pop_back();
    const std::wstring sep = PathListSeparator();
    const std::wstring outer = moduleDirectory + sep + ExecutableDirectory() + L"Teigha" + sep + previousPath;
    // The inner load puts its two directories in front of the path it finds and drops no
    // duplicates. With M for the module's directory, T for Teigha and P for previousPath, outer is
    // M;T;P and inner is M;T;M;T;P.
    const std::wstring inner = moduleDirectory + sep + ExecutableDirectory() + L"Teigha" + sep + outer;
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"init:LoadsDependant", L"init:PathProbe",
                                                    L"path " + inner + L":PathProbe", L"event Dependant path " + inner,
                                                    L"load-other 0:LoadsDependant",
                                                    L"event LoadsDependant path " + outer}));
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(LoadAddinTest, MissingModuleFileIsNotFoundButItsDependenciesAreLoaded)
{
    const Descriptor gone = [&] {
        Descriptor descriptor = CopiedModule(tree, L"Gone", L"A");
        descriptor.dependencies = std::vector<std::wstring>{L"B"};
        return descriptor;
    }();
    Register({gone, AddinDescriptor(L"B", L"B")});
    std::filesystem::remove(Native(*gone.relativePath));

    // B's entry runs although the load that asked for it fails, and B stays loaded afterwards: the
    // failure does not undo the dependencies.
    EXPECT_EQ(manager.LoadAddin(L"Gone"), NotFound);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{200, kLoadAddin, *gone.relativePath + L"模块不存在"}}));
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"init:B"}));
    EXPECT_TRUE(manager.IsAddinLoaded(L"B"));
    EXPECT_FALSE(manager.IsAddinLoaded(L"Gone"));
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
}

// Modules the loader refuses: the platform names the loader's reason, then the manager warns.
TEST_F(LoadAddinTest, ModuleThatFailsToLoadIsFailedWithTheLoadersReasonFirst)
{
    Descriptor junk = AddinDescriptor(L"Junk", L"A");
    junk.relativePath = tree.WriteBytes("modules/" + StringUtil::ToString(ModuleName(L"Junk")), "not a module");
    Register({junk, AddinDescriptor(L"MissingLibrary", L"MissingLibrary")});

    // The braced list needs both pairs to have one type, here a literal's pointer with a wstring.
    for (const auto& [id, path] : {std::pair{L"Junk", *junk.relativePath},
                                   std::pair{L"MissingLibrary", ModulePath(L"MissingLibrary")}}) {
        // Without this the second turn would still see the first one's warnings, and the checks by
        // index below would read the wrong entries.
        warnings.Clear();
        EXPECT_EQ(manager.LoadAddin(id), Failed) << StringUtil::ToString(id);
        ASSERT_EQ(warnings.All().size(), 2u);
        EXPECT_EQ(warnings.All()[0].file, "FileSystem");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The reason after the prefix is the system's own text; the next check asks only
        // that there is some.
        EXPECT_EQ(warnings.All()[0].message.rfind(L"cannot load module " + path + L": ", 0), 0u);
        EXPECT_GT(warnings.All()[0].message.size(), (L"cannot load module " + path + L": ").size());
        EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{231, kLoadAddin, L"加载模块" + path + L"失败"}}));
        EXPECT_FALSE(manager.IsAddinLoaded(id));
        EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
    }
    EXPECT_TRUE(Records().empty());
}

// The loadable segment of a 64-bit little-endian ELF file that lies furthest on (its offset and
// size in the file), as the loader maps it from the file; size 0 for any other file.
struct FileBlock {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

FileBlock LastLoadSegment(const std::string& bytes)
{
    const auto field = [&](std::uint64_t offset, std::size_t size) {
        std::uint64_t value = 0;
        if (offset + size <= bytes.size()) {
            std::memcpy(&value, bytes.data() + offset, size);
        }
        return value;
    };
    FileBlock last;
    if (bytes.compare(0, 4, "\x7f" "ELF") != 0 || bytes.size() <= 64 || bytes[4] != 2) {
        return last;
    }
    const std::uint64_t table = field(0x20, 8), count = field(0x38, 2), entry = field(0x36, 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t header = table + i * entry;
        const FileBlock segment{field(header + 8, 8), field(header + 32, 8)};  // p_offset, p_filesz
        if (field(header, 4) == 1 && segment.size != 0 && segment.offset >= last.offset) {  // PT_LOAD
            last = segment;
        }
    }
    return last;
}

// A module cut short inside its last load segment, past that segment's start (as by a
// copy that failed there), is refused as cut short and never handed to the system's loader: no
// static initialiser of it runs. The loader itself would map it (on Linux it maps a segment
// without checking that the file holds it), and then run it with part of its data missing or
// die touching it.
TEST_F(LoadAddinTest, ModuleCutInsideItsLastLoadSegmentNeverReachesTheLoader)
{
    if (PathVariable() == L"Path") {
        // Wine's loader refuses such a file, but maps one cut within its last page with zeros
        // for what is missing.
        GTEST_SKIP() << "the manager checks module files against cutting short only on POSIX; on Windows "
                        "the system's loader is left to refuse them";
    }
    std::string whole;
    {
        std::ifstream in(Native(ModulePath(L"StaticMarker")), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const FileBlock last = LastLoadSegment(whole);
    ASSERT_GT(last.size, 2u) << "the test add-in is a 64-bit ELF module";
    ASSERT_LE(last.offset + last.size, whole.size());
    const struct {
        const wchar_t* id;
        std::uint64_t length;  // of the cut copy
    } cuts[] = {
        {L"CutPastStart", last.offset + 1},
        {L"CutInMiddle", last.offset + last.size / 2},
        {L"CutOneShort", last.offset + last.size - 1},
    };
    std::vector<Descriptor> descriptors;
    for (const auto& cut : cuts) {
        Descriptor descriptor = AddinDescriptor(cut.id, L"StaticMarker");
        descriptor.relativePath =
            tree.WriteBytes("modules/" + StringUtil::ToString(ModuleName(cut.id)), whole.substr(0, cut.length));
        descriptors.push_back(descriptor);
    }
    descriptors.push_back(CopiedModule(tree, L"Whole", L"StaticMarker"));
    Register(descriptors);

    for (const auto& cut : cuts) {
        SCOPED_TRACE(StringUtil::ToString(cut.id));
        std::wstring path;
        ASSERT_TRUE(manager.GetAddinModulePath(cut.id, path));
        warnings.Clear();
        EXPECT_EQ(manager.LoadAddin(cut.id), Failed);
        ASSERT_EQ(warnings.All().size(), 2u);
        const DebugWarning& reason = warnings.All()[0];
        EXPECT_EQ(reason.file, "FileSystem");
        EXPECT_EQ(reason.line, 15);
        EXPECT_EQ(reason.function, "zant::FileSystem::LoadModule");
        EXPECT_EQ(reason.message, L"cannot load module " + path + L": " + path + L": file too short for its load segments");
        EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{231, kLoadAddin, L"加载模块" + path + L"失败"}}));
        EXPECT_FALSE(manager.IsAddinLoaded(cut.id));
        EXPECT_TRUE(Records().empty()) << "the module's static initialiser ran";
    }
    // The marker shows a load: the whole copy records it as the loader maps it.
    warnings.Clear();
    EXPECT_EQ(manager.LoadAddin(L"Whole"), Succeeded);
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"static:StaticMarker", L"init:StaticMarker"}));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(LoadAddinTest, ModuleWithoutInitializeAddinIsNotLoadedAndIsTriedAgainInFull)
{
    RecordingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);
    Register({AddinDescriptor(L"NoInit", L"NoInit")});
    // The count belongs to a shared instance and may include checks from earlier tests, so the
    // test compares the difference.
    const int checks = NdbUpgradeManager::GetInstance()->GetCheckCount();
    const Warning missingEntry{225, kLoadAddin, L"获取函数InitializeAddin地址失败"};

    EXPECT_EQ(manager.LoadAddin(L"NoInit"), Failed);
    EXPECT_FALSE(manager.IsAddinLoaded(L"NoInit"));
    // The second try must go through the same steps again. Had the first failure left the module
    // marked as loaded, this call would succeed without a warning or a check.
    EXPECT_EQ(manager.LoadAddin(L"NoInit"), Failed);

    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{missingEntry, missingEntry}));
    EXPECT_EQ(NdbUpgradeManager::GetInstance()->GetCheckCount(), checks + 2) << "the check runs before the lookup";
    EXPECT_TRUE(Records().empty()) << "no entry ran, no event was raised";
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
}

TEST_F(LoadAddinTest, UpgradeCheckRunsAfterTheModuleIsInAndBeforeItsEntry)
{
    // The module defines a class schema while it is being loaded: the check must see it.
    Register({AddinDescriptor(L"SchemaProbe", L"SchemaProbe")});
    const int checks = NdbUpgradeManager::GetInstance()->GetCheckCount();

    ASSERT_EQ(manager.LoadAddin(L"SchemaProbe"), Succeeded);
    // If the count was 3 before the load, the module must record "check 4 true": the check has
    // already been counted when the module looks, and it saw the schema.
    EXPECT_EQ(Records(), (std::vector<std::wstring>{L"init:SchemaProbe",
                                                    L"check " + std::to_wstring(checks + 1) + L" true:SchemaProbe"}));
}

}  // namespace
}  // namespace zant::test
