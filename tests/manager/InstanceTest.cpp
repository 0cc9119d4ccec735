// Tests of the one manager of the process: how it is reached, what a new one answers, its event.
#include "zant/addin/AddinManager.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InstanceTest, GetAndGetInstanceGiveTheSameManagerOnEveryCall)
{
    zant::IAddinManager* const first = zant::AddinManager::GetInstance();
    ASSERT_NE(first, nullptr);
    // Alternates the two ways of access, so neither may create a second manager on a later call.
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(zant::IAddinManager::Get(), first);
        EXPECT_EQ(zant::AddinManager::GetInstance(), first);
    }
}

TEST(InstanceTest, NewManagerKnowsNoAddinAndWarnsAboutNothing)
{
    // Must be constructed before the manager is reached, so that warnings issued while it is being
    // made are captured too.
    const zant::test::WarningCapture warnings;
    zant::IAddinManager* const manager = zant::IAddinManager::Get();  // the first call makes it
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_TRUE(manager->GetAllAddinIds().empty());

    // The ids include the empty one and the name of the manager's own event, neither of which may
    // be taken for an add-in.
    for (const std::wstring id : {L"", L"A", L"plugin_config", L"AddinEventOfAddinManager"}) {
        SCOPED_TRACE(testing::Message() << "id \"" << id << "\"");
        // Each output starts with a text of its own, so a failed query that cleared or wrote to it
        // would show up below.
        std::wstring name = L"name before";
        std::wstring company = L"company before";
        std::wstring path = L"path before";
        std::wstring relativePath = L"relative before";
        EXPECT_FALSE(manager->GetAddinName(id, name));
        EXPECT_FALSE(manager->GetAddinCompany(id, company));
        EXPECT_FALSE(manager->GetAddinModulePath(id, path));
        EXPECT_FALSE(manager->GetAddinRelativeModulePath(id, relativePath));
        EXPECT_EQ(name, L"name before");
        EXPECT_EQ(company, L"company before");
        EXPECT_EQ(path, L"path before");
        EXPECT_EQ(relativePath, L"relative before");
        EXPECT_FALSE(manager->IsLoadAtStartUpAddin(id));
        EXPECT_FALSE(manager->IsIntrinsicAddin(id));
        EXPECT_FALSE(manager->IsAddinLoaded(id));
        EXPECT_FALSE(manager->IsAddinInitialized(id));
    }
}

TEST(InstanceTest, ManagerOwnsOneNamedEventWithItselfAsSender)
{
    zant::IAddinManager* const manager = zant::IAddinManager::Get();
    zant::IAddinEvent* const event = manager->GetAddinEvent();
    ASSERT_NE(event, nullptr);
    // A second request must give the same object; handlers added through one pointer would
    // otherwise be missed when the event is raised through another.
    EXPECT_EQ(manager->GetAddinEvent(), event);
    EXPECT_EQ(zant::AddinManager::GetInstance()->GetAddinEvent(), event);
    EXPECT_EQ(event->GetEventName(), L"AddinEventOfAddinManager");
    // The sender is the interface pointer of the manager itself, so a handler's owner can get from
    // the event back to the registry.
    EXPECT_EQ(event->GetSender(), manager);
}

}  // namespace
