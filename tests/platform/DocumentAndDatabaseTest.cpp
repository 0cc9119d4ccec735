// Tests of the document manager of ZantModelInterface and the class schemas of ZantDatabase.
#include "zant/platform/IDocument.h"
#include "zant/platform/IDocumentManager.h"
#include "zant/platform/NdbClassSchema.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"
#include "zant/platform/NdbUpgradeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zant::IDocument;
using zant::IDocumentManager;
using zant::NdbClassSchema;
using zant::NdbClassSchemaLibraryOfCode;
using zant::NdbUpgradeManager;

// Stands for a valid document that the manager never opened. It lives on the test's stack, so its
// address cannot match an entry of the manager, and CloseDocument has to refuse it.
class ForeignDocument final : public IDocument {
public:
    std::wstring GetName() const override { return L"foreign"; }
};

// Works on the process's own manager, so it needs nothing open at the start and closes all it
// opened before it ends. With a, b and again open, closing b, then again, then a moves the current
// document from again to a to null.
TEST(DocumentManagerTest, CurrentDocumentIsNonNullExactlyWhileOneIsOpen)
{
    IDocumentManager* manager = IDocumentManager::Get();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->GetCurrentDocument(), nullptr);

    IDocument* a = manager->OpenDocument(L"a.znt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetName(), L"a.znt");
    EXPECT_EQ(manager->GetCurrentDocument(), a);
    IDocument* b = manager->OpenDocument(L"b.znt");
    IDocument* again = manager->OpenDocument(L"b.znt");  // the same name twice is two documents
    // Fatal on purpose: if both calls gave one pointer, closing b below would close again as well,
    // and the checks after it would mean nothing.
    ASSERT_NE(again, b);
    EXPECT_EQ(manager->GetCurrentDocument(), again);

    // Closing the current one falls back to the latest still open, wherever it stands.
    EXPECT_TRUE(manager->CloseDocument(b));
    EXPECT_EQ(manager->GetCurrentDocument(), again);
    EXPECT_TRUE(manager->CloseDocument(again));
    EXPECT_EQ(manager->GetCurrentDocument(), a);

    // Pointers it did not open, or no longer has, are refused and change nothing.
    ForeignDocument foreign;
    EXPECT_FALSE(manager->CloseDocument(&foreign));
    EXPECT_FALSE(manager->CloseDocument(nullptr));
    // b was closed above, so this is a second close of the same pointer; a has to stay current.
    EXPECT_FALSE(manager->CloseDocument(b));
    EXPECT_EQ(manager->GetCurrentDocument(), a);

    EXPECT_TRUE(manager->CloseDocument(a));
    EXPECT_EQ(manager->GetCurrentDocument(), nullptr);
    EXPECT_FALSE(manager->CloseDocument(a));
}

// Only the address of this manager matters: the test compares it with what Set and Get return and
// opens no document through it.
class FakeDocumentManager final : public IDocumentManager {
public:
    IDocument* OpenDocument(const std::wstring&) override { return nullptr; }
    bool CloseDocument(IDocument*) override { return false; }
    IDocument* GetCurrentDocument() const override { return nullptr; }
};

// Puts the process's document manager back, whatever the test did to it.
class DocumentManagerReplacedTest : public testing::Test {
protected:
    void SetUp() override { m_builtIn = IDocumentManager::Get(); }
    // Runs even when a fatal assertion ends the test body early. Without it the process could keep
    // a pointer to the fake, which is a local of that body.
    void TearDown() override { IDocumentManager::Set(m_builtIn); }
    IDocumentManager* m_builtIn = nullptr;
};

TEST_F(DocumentManagerReplacedTest, SetReturnsThePreviousAndNullRemovesIt)
{
    ASSERT_NE(m_builtIn, nullptr);
    FakeDocumentManager fake;
    // Each Set returns what the one before it installed: first the built-in manager, then the
    // fake, then null once nothing is installed.
    EXPECT_EQ(IDocumentManager::Set(&fake), m_builtIn);
    EXPECT_EQ(IDocumentManager::Get(), &fake);
    EXPECT_EQ(IDocumentManager::Set(nullptr), &fake);
    EXPECT_EQ(IDocumentManager::Get(), nullptr);
    EXPECT_EQ(IDocumentManager::Set(m_builtIn), nullptr);
    EXPECT_EQ(IDocumentManager::Get(), m_builtIn);
}

TEST(NdbClassSchemaTest, CarriesItsAddinId)
{
    const NdbClassSchema schema(L"\u6570\u636E.Addin", L"Wall");
    EXPECT_EQ(schema.GetAddinId(), L"\u6570\u636E.Addin");
    EXPECT_EQ(schema.GetSchemaName(), L"Wall");
    EXPECT_EQ(NdbClassSchema(L"", L"Nameless").GetAddinId(), L"");
}

// A fresh library installed as the process's, the built-in one put back afterwards.
class SchemaLibraryTest : public testing::Test {
protected:
    // The fixture's members are built before SetUp and destroyed after TearDown, so m_library is
    // alive for as long as it is installed.
    void SetUp() override { m_previous = NdbClassSchemaLibraryOfCode::SetInstance(&m_library); }
    void TearDown() override { NdbClassSchemaLibraryOfCode::SetInstance(m_previous); }

    NdbClassSchemaLibraryOfCode m_library;
    NdbClassSchemaLibraryOfCode* m_previous = nullptr;
    const NdbClassSchema m_wall{L"Walls", L"Wall"};
    const NdbClassSchema m_door{L"Doors", L"Door"};
    const NdbClassSchema m_roof{L"Roofs", L"Roof"};
};

using Schemas = std::vector<const NdbClassSchema*>;

// Entries are compared by address, and duplicates and null count as entries. From {wall, null,
// door, wall}, removing wall drops index 0 only, removing null gives {door, wall}, and removing
// wall again leaves {door}.
TEST_F(SchemaLibraryTest, KeepsEntriesInOrderAndRemovesTheFirstMatch)
{
    ASSERT_NE(m_previous, nullptr);  // the built-in library
    ASSERT_EQ(NdbClassSchemaLibraryOfCode::GetInstance(), &m_library);
    EXPECT_TRUE(m_library.GetClassSchemas().empty());

    m_library.AddClassSchema(&m_wall);
    m_library.AddClassSchema(nullptr);
    m_library.AddClassSchema(&m_door);
    m_library.AddClassSchema(&m_wall);
    EXPECT_EQ(m_library.GetClassSchemas(), (Schemas{&m_wall, nullptr, &m_door, &m_wall}));

    // A copy: changing it leaves the library as it was.
    Schemas copy = m_library.GetClassSchemas();
    copy.clear();
    EXPECT_EQ(m_library.GetClassSchemas().size(), 4u);

    EXPECT_TRUE(m_library.RemoveClassSchema(&m_wall));
    EXPECT_EQ(m_library.GetClassSchemas(), (Schemas{nullptr, &m_door, &m_wall}));
    EXPECT_TRUE(m_library.RemoveClassSchema(nullptr));
    // m_roof was never added, so the call reports false and the list keeps its two entries.
    EXPECT_FALSE(m_library.RemoveClassSchema(&m_roof));
    EXPECT_EQ(m_library.GetClassSchemas(), (Schemas{&m_door, &m_wall}));
    EXPECT_TRUE(m_library.RemoveClassSchema(&m_wall));
    EXPECT_FALSE(m_library.RemoveClassSchema(&m_wall));
    EXPECT_EQ(m_library.GetClassSchemas(), (Schemas{&m_door}));
}

TEST_F(SchemaLibraryTest, UpgradeCheckClearsTheUncheckedFlagOfTheCurrentLibrary)
{
    const NdbUpgradeManager* upgrade = NdbUpgradeManager::GetInstance();
    ASSERT_NE(upgrade, nullptr);
    EXPECT_EQ(NdbUpgradeManager::GetInstance(), upgrade);
    // The upgrade manager is one object for the whole process and other tests run checks too, so
    // counts are compared with this starting value, not with zero.
    const int before = upgrade->GetCheckCount();

    EXPECT_FALSE(m_library.m_hasUncheckedSchemas);
    m_library.AddClassSchema(&m_wall);
    EXPECT_TRUE(m_library.m_hasUncheckedSchemas);

    // A check told of nothing new leaves the flag standing.
    EXPECT_FALSE(upgrade->Check(false));
    EXPECT_TRUE(m_library.m_hasUncheckedSchemas);
    EXPECT_FALSE(upgrade->GetLastCheckFlag());
    EXPECT_EQ(upgrade->GetCheckCount(), before + 1);

    // Only the library in use counts as checked.
    const bool builtInFlag = m_previous->m_hasUncheckedSchemas;
    // Raised by hand so that a check clearing the wrong library would show. The built-in library
    // outlives this test, so its own value is saved first and put back below.
    m_previous->m_hasUncheckedSchemas = true;
    EXPECT_TRUE(upgrade->Check(true));
    EXPECT_FALSE(m_library.m_hasUncheckedSchemas);
    EXPECT_TRUE(m_previous->m_hasUncheckedSchemas);
    m_previous->m_hasUncheckedSchemas = builtInFlag;
    EXPECT_TRUE(upgrade->GetLastCheckFlag());
    // Both checks count, the one given false as well as the one given true.
    EXPECT_EQ(upgrade->GetCheckCount(), before + 2);

    // Removing is not adding; a null entry is.
    EXPECT_TRUE(m_library.RemoveClassSchema(&m_wall));
    // The check above left the flag false, so a removal that raised it would be seen here.
    EXPECT_FALSE(m_library.m_hasUncheckedSchemas);
    m_library.AddClassSchema(nullptr);
    EXPECT_TRUE(m_library.m_hasUncheckedSchemas);
}

// With no library installed, the check has no flag to clear, yet it still has to return true,
// count itself and remember the flag it was given.
TEST_F(SchemaLibraryTest, NoLibraryAtAllStillLetsTheCheckRun)
{
    EXPECT_EQ(NdbClassSchemaLibraryOfCode::SetInstance(nullptr), &m_library);
    EXPECT_EQ(NdbClassSchemaLibraryOfCode::GetInstance(), nullptr);
    const NdbUpgradeManager* upgrade = NdbUpgradeManager::GetInstance();
    const int before = upgrade->GetCheckCount();
    EXPECT_TRUE(upgrade->Check(true));
    EXPECT_EQ(upgrade->GetCheckCount(), before + 1);
    EXPECT_TRUE(upgrade->GetLastCheckFlag());
    // Returns null because nothing was installed, which also shows that the check did not install
    // a library of its own.
    EXPECT_EQ(NdbClassSchemaLibraryOfCode::SetInstance(&m_library), nullptr);
    EXPECT_EQ(NdbClassSchemaLibraryOfCode::GetInstance(), &m_library);
}

}  // namespace
