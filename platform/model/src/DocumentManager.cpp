// The built-in document manager and the process's current one.
#include "zant/platform/IDocumentManager.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace zant {
namespace {

class Document final : public IDocument {
public:
    explicit Document(std::wstring name) : m_name(std::move(name)) {}
    std::wstring GetName() const override { return m_name; }

private:
    std::wstring m_name;
};

class BuiltInDocumentManager final : public IDocumentManager {
public:
    IDocument* OpenDocument(const std::wstring& name) override
    {
        // The vector owns pointers, so its growth moves those and not the documents, and addresses
        // handed out stay valid. Opening the same name twice makes two documents.
        m_documents.push_back(std::make_unique<Document>(name));
        return m_documents.back().get();
    }

    bool CloseDocument(IDocument* document) override
    {
        // Only addresses are compared, so null is simply not found.
        auto found = std::find_if(m_documents.begin(), m_documents.end(),
                                  [document](const std::unique_ptr<Document>& open) { return open.get() == document; });
        if (found == m_documents.end()) {
            return false;
        }
        // Destroys the document and keeps the others in opening order, which GetCurrentDocument
        // relies on: with A, B and C open, closing C makes B current.
        m_documents.erase(found);
        return true;
    }

    IDocument* GetCurrentDocument() const override
    {
        return m_documents.empty() ? nullptr : m_documents.back().get();
    }

private:
    std::vector<std::unique_ptr<Document>> m_documents;
};

// Gives the slot itself by reference, so that Set can write to it.
IDocumentManager*& Current()
{
    static BuiltInDocumentManager builtIn;
    static IDocumentManager* current = &builtIn;
    return current;
}

}  // namespace

IDocument::~IDocument() = default;
IDocumentManager::~IDocumentManager() = default;

IDocumentManager* IDocumentManager::Get()
{
    return Current();
}

IDocumentManager* IDocumentManager::Set(IDocumentManager* manager)
{
    // Read before the slot is overwritten; passing this pointer to Set later restores that
    // manager.
    IDocumentManager* previous = Current();
    Current() = manager;
    return previous;
}

}  // namespace zant
