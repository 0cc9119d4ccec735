// The disabled list: add-ins passed over by both batch passes and by LoadAddin, one warning for
// each, their dependants loaded as after any dependency that failed.
#include "zant/test/LoadingFixture.h"

namespace zant::test {
namespace {

using Lines = std::vector<std::wstring>;

class DisabledTest : public LoadingTest {
protected:
    ~DisabledTest() override { AddinManager::SetDisabledAddins({}); }
};

Warning Disabled(int line, const char* function, const std::wstring& id)
{
    return Warning{line, function, L"插件" + id + L"已被宿主禁用，不加载"};
}

TEST_F(DisabledTest, BatchPassesOverDisabledAddinsOnceEachAndLoadsTheirDependants)
{
    // X intrinsic, Y at start-up and a dependency of Z; both disabled.
    tree.WriteDescriptor("batch/X.addin", AddinDescriptor(L"X", L"A", false, true));
    tree.WriteDescriptor("batch/Y.addin", AddinDescriptor(L"Y", L"B", true));
    tree.WriteDescriptor("batch/Z.addin", AddinDescriptor(L"Z", L"C", true, false, {L"Y"}));
    tree.WriteDescriptor("batch/Ok.addin", AddinDescriptor(L"Ok", L"D", true));
    AddinManager::SetDisabledAddins({L"X", L"Y"});
    EXPECT_EQ(AddinManager::GetDisabledAddins(), (WStringSet{L"X", L"Y"}));

    EXPECT_EQ(manager.LoadAddins(WStringSet{tree.Path("batch")}), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:D", L"init:C"})) << "neither tried nor tried again";
    EXPECT_FALSE(manager.IsAddinLoaded(L"X"));
    EXPECT_FALSE(manager.IsAddinLoaded(L"Y"));
    EXPECT_TRUE(manager.IsAddinLoaded(L"Z")) << "loaded as after a dependency that failed";
    // No batch failure warning (421, 434) and no second warning when Z's walk meets Y again.
    const char* batch = "zant::AddinManager::LoadAddins";
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{Disabled(713, batch, L"X"), Disabled(713, batch, L"Y")}));

    // Outside a batch every passed-over load says so; an empty list disables nothing.
    warnings.Clear();
    EXPECT_EQ(manager.LoadAddin(L"Y"), NotLoaded);
    EXPECT_EQ(manager.LoadAddin(L"Y"), NotLoaded);
    const char* load = "zant::AddinManager::LoadAddin";
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{Disabled(711, load, L"Y"), Disabled(711, load, L"Y")}));
    AddinManager::SetDisabledAddins({});
    EXPECT_EQ(manager.LoadAddin(L"Y"), Succeeded);
    EXPECT_EQ(Records().back(), L"init:B");
}

TEST_F(DisabledTest, ALoadedAddinStaysLoadedAndIsPassedOverOnceUnloaded)
{
    Register({AddinDescriptor(L"A", L"A")});
    ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
    AddinManager::SetDisabledAddins({L"A"});

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded) << "already loaded";
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    EXPECT_EQ(manager.LoadAddin(L"A"), NotLoaded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"uninit:A"}));
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{Disabled(711, "zant::AddinManager::LoadAddin", L"A")}));
}

}  // namespace
}  // namespace zant::test
