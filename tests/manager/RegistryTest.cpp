// Tests of the add-in registry: entering records, refusing duplicates and the queries by id.
#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/MakeAddinInfo.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using zant::test::ExecutableDirectory;

// Drives the add-in manager through its registration and query calls and compares the answers with
// records built from known texts. Record builds a value, Register enters a copy of it, and Name
// reads one text back, while tests that hand a record over or need other outputs call the manager
// directly. The manager comes from GetInstance, and nothing here removes what a test enters. Tests
// that compare the full id list therefore need a registry that starts empty, so one instance
// cannot serve them one after another.
class RegistryTest : public ::testing::Test {
protected:
    // A record whose texts all derive from `name`, so queries show which record answered.
    static zant::AddinInfo Record(const std::wstring& id, const std::wstring& name, bool intrinsic = false,
                                  bool loadAtStartUp = false, const std::wstring& modulePath = std::wstring())
    {
        zant::detail::DescriptorRecord record;
        record.id = id;
        record.company = name + L" company";
        record.name = name;
        // An empty argument means the default path, so a record with no module path cannot be made
        // here. ExecutableDirectory ends in a separator, hence the plain joining: the name "first"
        // gives the executable directory followed by "first.module".
        record.modulePath = modulePath.empty() ? ExecutableDirectory() + name + L".module" : modulePath;
        record.intrinsic = intrinsic;
        record.loadAtStartUp = loadAtStartUp;
        // No test here registers "Core", yet these records are accepted: entering a record does
        // not require its dependencies to be present.
        record.dependencies = {L"Core"};
        return zant::detail::MakeAddinInfo(std::move(record));
    }

    // The const reference keeps the caller's record from being moved from; handing one over is
    // tested by calling RegisterAddin with std::move directly.
    bool Register(const zant::AddinInfo& info, std::wstring* message = nullptr)
    {
        std::wstring ignored;
        return manager->RegisterAddin(info, message != nullptr ? *message : ignored);
    }

    std::wstring Name(const std::wstring& id) const
    {
        std::wstring name;
        // ASSERT_TRUE returns without a value, so it cannot be used in a function that returns a
        // string. After a failed lookup the test goes on with whatever the local holds.
        EXPECT_TRUE(manager->GetAddinName(id, name));
        return name;
    }

    zant::AddinManager* manager = static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
};

TEST_F(RegistryTest, DuplicateIdIsRefusedAndTheFirstRecordStays)
{
    // A marker text shows that a successful registration does not write to the message.
    std::wstring message = L"untouched";
    ASSERT_TRUE(Register(Record(L"Sketch", L"first"), &message));
    EXPECT_EQ(message, L"untouched");

    message = L"stale text";
    // Both flags differ from the first record's, so a refusal that still overwrote part of the
    // entry would show in the flag queries below, not just in the name.
    EXPECT_FALSE(Register(Record(L"Sketch", L"second", true, true), &message));
    EXPECT_EQ(message, L"Addin id重复：Sketch");

    EXPECT_EQ(manager->GetAllAddinIds(), std::vector<std::wstring>{L"Sketch"});
    EXPECT_EQ(Name(L"Sketch"), L"first");
    EXPECT_FALSE(manager->IsIntrinsicAddin(L"Sketch"));
    EXPECT_FALSE(manager->IsLoadAtStartUpAddin(L"Sketch"));
    std::wstring path;
    ASSERT_TRUE(manager->GetAddinModulePath(L"Sketch", path));
    EXPECT_EQ(path, ExecutableDirectory() + L"first.module");
}

// The record discovery hands over is taken, not copied; a refused one is left whole, so that
// its texts can still be shown.
TEST_F(RegistryTest, RecordTakenOverIsEnteredWholeAndARefusedOneIsLeftWhole)
{
    zant::AddinInfo first = Record(L"Sketch", L"first", true, true);
    std::wstring message = L"untouched";
    ASSERT_TRUE(manager->RegisterAddin(std::move(first), message));
    EXPECT_EQ(message, L"untouched");
    EXPECT_EQ(Name(L"Sketch"), L"first");
    EXPECT_TRUE(manager->IsIntrinsicAddin(L"Sketch"));
    EXPECT_TRUE(manager->IsLoadAtStartUpAddin(L"Sketch"));
    // Fatal on null, because the next lines dereference the result.
    ASSERT_NE(manager->FindAddin(L"Sketch"), nullptr);
    EXPECT_EQ(manager->FindAddin(L"Sketch")->GetDependencies(), zant::WStringSet{L"Core"});
    EXPECT_EQ(manager->FindAddin(L"Sketch")->GetId(), L"Sketch");

    zant::AddinInfo second = Record(L"Sketch", L"second");
    // std::move is just a cast; the call decides whether anything is taken. The duplicate check
    // must come before any field is moved out, or the reads of second below would find emptied
    // texts.
    EXPECT_FALSE(manager->RegisterAddin(std::move(second), message));
    EXPECT_EQ(message, L"Addin id重复：Sketch");
    EXPECT_EQ(second.GetId(), L"Sketch");
    EXPECT_EQ(second.GetName(), L"second");
    EXPECT_EQ(second.GetDependencies(), zant::WStringSet{L"Core"});
    EXPECT_EQ(Name(L"Sketch"), L"first");

    // Moved records carry every field; the moved-from one can be assigned again.
    zant::AddinInfo moved(std::move(second));
    EXPECT_EQ(moved.GetName(), L"second");
    // Assigning gives the moved-from object a complete new value, and the next line moves that on
    // into an object that already holds one, covering move assignment over old contents.
    second = Record(L"Other", L"third");
    moved = std::move(second);
    EXPECT_EQ(moved.GetId(), L"Other");
    EXPECT_EQ(moved.GetCompany(), L"third company");
    EXPECT_EQ(moved.GetModulePath(), ExecutableDirectory() + L"third.module");
}

// The exported field constructors, copying and taking over, and the record discovery makes each
// keep every value where its accessor finds it.
TEST_F(RegistryTest, FieldConstructorsKeepEveryFieldWhereItsAccessorFindsIt)
{
    const std::wstring id = L"Sketch";
    const std::wstring company = L"Zant";
    const std::wstring name = L"Sketch tools";
    const std::wstring path = ExecutableDirectory() + L"Sketch.module";
    const zant::WStringSet dependencies{L"Core", L"Geometry"};
    zant::detail::DescriptorRecord record;
    record.id = id;
    record.company = company;
    record.name = name;
    record.modulePath = path;
    // The two flags differ, so a constructor that swapped these neighbouring bool parameters would
    // be caught.
    record.intrinsic = true;
    record.loadAtStartUp = false;
    record.dependencies = dependencies;
    // The elements are initialised in order and the record is moved from in the last. The checks
    // below compare with the separate constants, which stay intact.
    const std::pair<const char*, zant::AddinInfo> made[] = {
        {"copied", zant::AddinInfo(id, company, name, zant::Guid(), path, true, false, dependencies)},
        {"taken over", zant::AddinInfo(std::wstring(id), std::wstring(company), std::wstring(name), zant::Guid(),
                                       std::wstring(path), true, false, zant::WStringSet(dependencies))},
        {"from a descriptor's record", zant::detail::MakeAddinInfo(std::move(record))},
    };
    for (const auto& [how, info] : made) {
        SCOPED_TRACE(how);
        EXPECT_EQ(info.GetId(), id);
        EXPECT_EQ(info.GetCompany(), company);
        EXPECT_EQ(info.GetName(), name);
        EXPECT_EQ(info.GetModulePath(), path);
        EXPECT_TRUE(info.IsIntrinsic());
        EXPECT_FALSE(info.IsLoadAtStartUp());
        EXPECT_EQ(info.GetDependencies(), dependencies);
    }
}

TEST_F(RegistryTest, IdsAreComparedExactly)
{
    const std::vector<std::wstring> ids = {L"Geometry", L"geometry", L"GEOMETRY", L" Geometry", L"Geometry "};
    for (const std::wstring& id : ids) {
        // The brackets make a leading or trailing space visible when a name comparison fails.
        EXPECT_TRUE(Register(Record(id, L"record of [" + id + L"]")));
    }
    // Equal counts show that no two spellings were merged into one key.
    EXPECT_EQ(manager->GetAllAddinIds().size(), ids.size());
    for (const std::wstring& id : ids) {
        EXPECT_EQ(Name(id), L"record of [" + id + L"]");
    }
}

TEST_F(RegistryTest, EmptyIdIsAnOrdinaryKey)
{
    ASSERT_TRUE(Register(Record(L"", L"nameless")));
    EXPECT_EQ(manager->GetAllAddinIds(), std::vector<std::wstring>{L""});
    // A non-null result tells the registered empty id from an unknown one.
    ASSERT_NE(manager->FindAddin(L""), nullptr);
    EXPECT_EQ(Name(L""), L"nameless");

    std::wstring message;
    EXPECT_FALSE(Register(Record(L"", L"another"), &message));
    // The id is appended as it is, so for the empty id the message ends at the colon.
    EXPECT_EQ(message, L"Addin id重复：");
    EXPECT_EQ(Name(L""), L"nameless");
}

TEST_F(RegistryTest, AllIdsComeInCodeUnitOrderWhateverTheOrderOfRegistration)
{
    for (const wchar_t* id : {L"b", L"\uFF21", L"B", L"ab", L"\U0001F600", L"a"}) {
        ASSERT_TRUE(Register(Record(id, id)));
    }
    // The order is that of UTF-16 code units: U+1F600 begins with the surrogate 0xD83D, which is
    // below 0xFF21, so it precedes U+FF21 although its code point is higher. A plain comparison of
    // 32-bit wchar_t strings would swap the last two.
    const std::vector<std::wstring> expected = {L"B", L"a", L"ab", L"b", L"\U0001F600", L"\uFF21"};
    EXPECT_EQ(manager->GetAllAddinIds(), expected);
}

TEST_F(RegistryTest, QueriesAnswerFromTheRegisteredRecord)
{
    struct Flags {
        const wchar_t* id;
        bool intrinsic;
        bool loadAtStartUp;
    };
    const Flags cases[] = {{L"Neither", false, false}, {L"Intrinsic", true, false}, {L"StartUp", false, true},
                           {L"Both", true, true}};
    for (const Flags& c : cases) {
        // The four records are entered before the first query, so an answer taken from a
        // neighbouring record would show.
        ASSERT_TRUE(Register(Record(c.id, std::wstring(c.id) + L" 名称", c.intrinsic, c.loadAtStartUp)));
    }
    for (const Flags& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id);
        const std::wstring name = std::wstring(c.id) + L" 名称";
        std::wstring text = L"stale";  // outputs are replaced, not appended to
        ASSERT_TRUE(manager->GetAddinName(c.id, text));
        EXPECT_EQ(text, name);
        ASSERT_TRUE(manager->GetAddinCompany(c.id, text));
        EXPECT_EQ(text, name + L" company");
        ASSERT_TRUE(manager->GetAddinModulePath(c.id, text));
        EXPECT_EQ(text, ExecutableDirectory() + name + L".module");
        EXPECT_EQ(manager->IsIntrinsicAddin(c.id), c.intrinsic);
        EXPECT_EQ(manager->IsLoadAtStartUpAddin(c.id), c.loadAtStartUp);
        // Holds for the start-up records too: registering enters a record without loading its
        // module.
        EXPECT_FALSE(manager->IsAddinLoaded(c.id));
        EXPECT_FALSE(manager->IsAddinInitialized(c.id));

        const zant::AddinInfo* info = manager->FindAddin(c.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetId(), c.id);
        EXPECT_EQ(info->GetDependencies(), zant::WStringSet{L"Core"});
    }
}

TEST_F(RegistryTest, UnknownIdsLeaveOutputsUnchanged)
{
    // Both flags are true, so a false answer below can come only from the id not being found.
    ASSERT_TRUE(Register(Record(L"Sketch", L"sketch", true, true)));
    // Near misses of the registered id: another case, one character more, one character less, and
    // empty. A prefix or case-insensitive match would fail here.
    for (const std::wstring id : {L"sketch", L"Sketch ", L"Sketc", L""}) {
        SCOPED_TRACE(testing::Message() << "id \"" << id << "\"");
        std::wstring text = L"before";
        EXPECT_FALSE(manager->GetAddinName(id, text));
        EXPECT_FALSE(manager->GetAddinCompany(id, text));
        EXPECT_FALSE(manager->GetAddinModulePath(id, text));
        EXPECT_FALSE(manager->GetAddinRelativeModulePath(id, text));
        // One check covers the four calls above, since they share the same output string.
        EXPECT_EQ(text, L"before");
        EXPECT_FALSE(manager->IsIntrinsicAddin(id));
        EXPECT_FALSE(manager->IsLoadAtStartUpAddin(id));
        EXPECT_EQ(manager->FindAddin(id), nullptr);
    }
}

TEST_F(RegistryTest, RelativeModulePathIsTakenAgainstTheExecutableDirectory)
{
    const std::wstring separator = zant::test::Separator();
    const std::wstring executableDirectory = ExecutableDirectory();
    // Drops the closing separator so that the search on the next line finds the one before the
    // last directory name: "/a/bin/" becomes "/a/bin", then "/a/".
    std::wstring parent = executableDirectory.substr(0, executableDirectory.size() - 1);
    parent = parent.substr(0, parent.rfind(separator) + 1);
    const std::wstring moduleName = zant::test::ModuleName(L"A");

    struct Case {
        std::wstring modulePath;
        std::wstring relative;
    };
    // The module lies beside the executable, below it, and in a sibling directory. With the
    // executable in "/a/bin/", the last is under "/a/other/" and comes out as "../other/" plus the
    // module name.
    const Case cases[] = {
        {zant::test::ModulePath(L"A"), moduleName},
        {executableDirectory + L"addins" + separator + moduleName, L"addins" + separator + moduleName},
        {parent + L"other" + separator + moduleName, L".." + separator + L"other" + separator + moduleName},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The counter gives distinct ids, Addin0 to Addin2, as a repeated one would be refused.
        const std::wstring id = L"Addin" + std::to_wstring(index++);
        ASSERT_TRUE(Register(Record(id, id, false, false, c.modulePath)));
        std::wstring path = L"stale";
        ASSERT_TRUE(manager->GetAddinRelativeModulePath(id, path));
        EXPECT_EQ(path, c.relative);
        // The full path still reads back as it was entered, after the relative one has been asked
        // for.
        ASSERT_TRUE(manager->GetAddinModulePath(id, path));
        EXPECT_EQ(path, c.modulePath);
    }
}

}  // namespace
