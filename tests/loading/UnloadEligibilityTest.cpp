// Whether an add-in may be unloaded: unregistered and intrinsic never, schema owners not while a document is open.
#include "zant/test/LoadingFixture.h"

#include "zant/addin/internal/MakeAddinInfo.h"
#include "zant/platform/IDocumentManager.h"
#include "zant/platform/NdbClassSchema.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"

#include <memory>
#include <utility>

namespace zant::test {
namespace {

// Checks what CanBeUnLoad answers and what it leaves behind, a reason text or a warning. Tests
// register records without loading a module, arrange the process-wide document manager and schema
// library, and ask through Ask. The expected results fix the order of the checks: registration,
// the intrinsic flag, the document manager, then, with a document open, the schema list. In these
// cases a refusal leaves either a reason or a warning, never both.
constexpr char kCanBeUnLoad[] = "zant::AddinManager::CanBeUnLoad";
const std::wstring kUntouched = L"untouched";

// Registers records directly (eligibility asks the registry only) and undoes every change it
// makes to the process's documents and schemas.
class UnloadEligibilityTest : public LoadingTest {
protected:
    ~UnloadEligibilityTest() override
    {
        // A test may have set either service to null; the pointers kept at construction put the
        // process's own back.
        IDocumentManager::Set(m_documents);
        NdbClassSchemaLibraryOfCode::SetInstance(m_library);
        // m_added holds pointers to schemas that m_schemas owns, so the library must drop them
        // here, before the members are destroyed after this body.
        for (const NdbClassSchema* schema : m_added) {
            m_library->RemoveClassSchema(schema);
        }
        if (m_open != nullptr) {
            m_documents->CloseDocument(m_open);
        }
    }

    void Add(const std::wstring& id, bool intrinsic = false)
    {
        detail::DescriptorRecord record;
        record.id = id;
        record.intrinsic = intrinsic;
        std::wstring message;
        ASSERT_TRUE(manager.RegisterAddin(detail::MakeAddinInfo(std::move(record)), message));
    }
    // Call at most once a test: m_open keeps one document, and the destructor closes that one.
    void OpenDocument() { m_open = m_documents->OpenDocument(L"drawing"); }
    void DefineSchema(const std::wstring& addinId)
    {
        m_schemas.push_back(std::make_unique<NdbClassSchema>(addinId, L"Schema"));
        AddSchemaEntry(m_schemas.back().get());
    }
    void AddSchemaEntry(const NdbClassSchema* schema)
    {
        m_library->AddClassSchema(schema);
        m_added.push_back(schema);
    }

    // The answer and what it left in a reason text that started as "untouched".
    std::pair<bool, std::wstring> Ask(const std::wstring& id) const
    {
        // The marker tells a refusal that wrote no reason from one that wrote an empty text.
        std::wstring reason = kUntouched;
        const bool result = manager.CanBeUnLoad(id, &reason);
        return {result, reason};
    }

    IDocumentManager* const m_documents = IDocumentManager::Get();
    NdbClassSchemaLibraryOfCode* const m_library = NdbClassSchemaLibraryOfCode::GetInstance();

private:
    IDocument* m_open = nullptr;
    std::vector<std::unique_ptr<NdbClassSchema>> m_schemas;
    std::vector<const NdbClassSchema*> m_added;
};

TEST_F(UnloadEligibilityTest, UnregisteredIdIsRefusedAsNotFound)
{
    EXPECT_EQ(Ask(L"Nobody"), std::make_pair(false, std::wstring(L"没找到插件Nobody")));
    EXPECT_FALSE(manager.CanBeUnLoad(L"Nobody", nullptr));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadEligibilityTest, IntrinsicAddinIsRefusedBeforeThePlatformIsAsked)
{
    Add(L"Core", true);
    const auto refused = std::make_pair(false, std::wstring(L"内建插件Core不能卸载。"));
    EXPECT_EQ(Ask(L"Core"), refused);
    OpenDocument();
    EXPECT_EQ(Ask(L"Core"), refused);
    IDocumentManager::Set(nullptr);
    NdbClassSchemaLibraryOfCode::SetInstance(nullptr);
    EXPECT_EQ(Ask(L"Core"), refused);
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadEligibilityTest, WithNoDocumentOpenSchemasDoNotMatter)
{
    Add(L"Data");
    DefineSchema(L"Data");
    // With a document open this null entry would refuse the add-in and warn; a plain yes shows
    // that it is not reached.
    AddSchemaEntry(nullptr);
    EXPECT_EQ(Ask(L"Data"), std::make_pair(true, kUntouched));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadEligibilityTest, WithADocumentOpenSchemaOwnersAreRefused)
{
    Add(L"Data");
    Add(L"Plain");
    Add(L"data");  // ids compare exactly: another add-in
    OpenDocument();
    EXPECT_EQ(Ask(L"Plain"), std::make_pair(true, kUntouched)) << "an empty schema list refuses nobody";
    // Other's entry goes in first, so the search must pass a schema of another owner to find
    // Data's.
    DefineSchema(L"Other");
    DefineSchema(L"Data");

    EXPECT_EQ(Ask(L"Data"), std::make_pair(false, std::wstring(L"有文档打开时，包含数据定义的插件Data不能卸载。")));
    EXPECT_EQ(Ask(L"Plain"), std::make_pair(true, kUntouched));
    EXPECT_EQ(Ask(L"data"), std::make_pair(true, kUntouched));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadEligibilityTest, NullSchemaEntryRefusesUnlessTheAddinsSchemaComesFirst)
{
    Add(L"First");
    Add(L"Plain");
    OpenDocument();
    // The list is searched from the front: First meets its own schema before the null entry and
    // gets the usual reason, while Plain matches nothing, reaches the null entry and is refused
    // with warning 540.
    DefineSchema(L"First");
    AddSchemaEntry(nullptr);

    EXPECT_EQ(Ask(L"First"), std::make_pair(false, std::wstring(L"有文档打开时，包含数据定义的插件First不能卸载。")));
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(Ask(L"Plain"), std::make_pair(false, kUntouched));
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{540, kCanBeUnLoad, L"pNdbClassSchema为空"}}));
}

TEST_F(UnloadEligibilityTest, MissingPlatformServicesRefuseWithAWarningAndNoReason)
{
    Add(L"Plain");
    OpenDocument();
    NdbClassSchemaLibraryOfCode::SetInstance(nullptr);
    EXPECT_EQ(Ask(L"Plain"), std::make_pair(false, kUntouched));
    // The library is still null here, yet only 532 is added: the missing manager ends the question
    // before the library matters.
    IDocumentManager::Set(nullptr);
    EXPECT_EQ(Ask(L"Plain"), std::make_pair(false, kUntouched));
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{536, kCanBeUnLoad, L"pNdbClassShcemaLibraryOfCode为空"},
                                                        {532, kCanBeUnLoad, L"pDocumentManager为空"}}));
}

TEST_F(UnloadEligibilityTest, AnswerFollowsDocumentsOpeningAndClosing)
{
    Add(L"Data");
    DefineSchema(L"Data");
    // Opened without the fixture's helper because the test closes it itself; m_open stays null, so
    // the destructor does not close it again.
    IDocument* document = m_documents->OpenDocument(L"one");
    EXPECT_FALSE(Ask(L"Data").first);
    ASSERT_TRUE(m_documents->CloseDocument(document));
    EXPECT_TRUE(Ask(L"Data").first);
}

}  // namespace
}  // namespace zant::test
