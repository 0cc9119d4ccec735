// Tests of the two configuration-directory settings: the configuration directory and the external set.
#include "zant/addin/AddinManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies in the set's own iteration order, so comparing the vector checks the sorting as well as
// the contents.
std::vector<std::wstring> Listed(const zant::WStringSet& set)
{
    return std::vector<std::wstring>(set.begin(), set.end());
}

// Each test expects to begin with the default directory and an empty external set, and none of
// them resets the manager itself.
class ConfigDirectoryTest : public ::testing::Test {
protected:
    zant::IAddinManager* manager = zant::IAddinManager::Get();
};

TEST_F(ConfigDirectoryTest, NewManagerHasTheDefaultDirectoryAndNoExternalOnes)
{
    EXPECT_EQ(manager->GetAddinConfigDirectory(), L"plugin_config");
    // The same query through the concrete class: both static types must give the same answer.
    EXPECT_EQ(static_cast<zant::AddinManager*>(manager)->GetAddinConfigDirectory(), L"plugin_config");
    EXPECT_TRUE(manager->GetExternalAddinConfigDirectories().empty());
}

TEST_F(ConfigDirectoryTest, SetDirectoryIsTrimmedAndOnlyTheLastOneCounts)
{
    struct Case {
        std::wstring set;
        std::wstring read;
    };
    // In this order, so that the blank texts show the default coming back after a real value.
    const Case cases[] = {
        {L"  custom_config  ", L"custom_config"},
        {L"   ", L"plugin_config"},
        {L"first", L"first"},
        {L"second", L"second"},
        {L"", L"plugin_config"},
        {L" my addins/配置 ", L"my addins/配置"},
        {L"plugin_config", L"plugin_config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set \"" << c.set << "\"");
        // Blank text is accepted too: the setter returns true and the default takes effect, so a
        // true result does not mean that the given text is now in force.
        EXPECT_TRUE(manager->SetAddinConfigDirectory(c.set));
        EXPECT_EQ(manager->GetAddinConfigDirectory(), c.read);
    }
    EXPECT_TRUE(manager->GetExternalAddinConfigDirectories().empty());
}

TEST_F(ConfigDirectoryTest, ExternalDirectoriesAccumulateInCodeUnitOrder)
{
    // The calls add up: {B, A} followed by {A, C} reads back as A, B, C. The repeated A still
    // returns true and is kept once.
    EXPECT_TRUE(manager->AddExternalAddinConfigDirectories({L"B", L"A"}));
    EXPECT_TRUE(manager->AddExternalAddinConfigDirectories({L"A", L"C"}));
    EXPECT_EQ(Listed(manager->GetExternalAddinConfigDirectories()), (std::vector<std::wstring>{L"A", L"B", L"C"}));

    // An empty set is a successful call that neither clears nor changes what was added before.
    EXPECT_TRUE(manager->AddExternalAddinConfigDirectories({}));
    EXPECT_EQ(Listed(manager->GetExternalAddinConfigDirectories()), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    EXPECT_EQ(manager->GetAddinConfigDirectory(), L"plugin_config");
}

TEST_F(ConfigDirectoryTest, ExternalDirectoriesAreStoredUntrimmedAndCaseSensitive)
{
    // Five distinct strings, since nothing is trimmed or case-folded. Their order follows from the
    // code units: the empty string first, then space (0x20) before '/' (0x2F), 'A' (0x41) before
    // 'a' (0x61), and a prefix before the longer text with the trailing space.
    EXPECT_TRUE(manager->AddExternalAddinConfigDirectories({L"/opt/addins", L" /opt/addins", L"/opt/Addins", L""}));
    EXPECT_TRUE(manager->AddExternalAddinConfigDirectories({L"/opt/addins "}));
    EXPECT_EQ(Listed(static_cast<zant::AddinManager*>(manager)->GetExternalAddinConfigDirectories()),
              (std::vector<std::wstring>{L"", L" /opt/addins", L"/opt/Addins", L"/opt/addins", L"/opt/addins "}));
}

TEST_F(ConfigDirectoryTest, GettersGiveIndependentCopies)
{
    manager->AddExternalAddinConfigDirectories({L"A"});
    zant::WStringSet copy = manager->GetExternalAddinConfigDirectories();
    copy.insert(L"changed by the caller");
    EXPECT_EQ(Listed(manager->GetExternalAddinConfigDirectories()), std::vector<std::wstring>{L"A"});

    // The other direction: a copy taken earlier must not grow when the manager does.
    const zant::WStringSet before = manager->GetExternalAddinConfigDirectories();
    manager->AddExternalAddinConfigDirectories({L"B"});
    EXPECT_EQ(Listed(before), std::vector<std::wstring>{L"A"});

    manager->SetAddinConfigDirectory(L"one");
    std::wstring directory = manager->GetAddinConfigDirectory();
    directory += L" changed";
    EXPECT_EQ(manager->GetAddinConfigDirectory(), L"one");
}

}  // namespace
