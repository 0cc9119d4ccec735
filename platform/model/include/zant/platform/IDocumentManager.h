// The process's document manager: which documents are open.
#pragma once

#include "zant/platform/IDocument.h"
#include "zant/platform/ModelInterfaceExport.h"

#include <string>

namespace zant {

class ZANT_MODEL_API IDocumentManager {
public:
    virtual ~IDocumentManager();

    /// Opens a document of that name; the result stays valid until it is closed.
    virtual IDocument* OpenDocument(const std::wstring& name) = 0;

    /// Closes a document this manager opened; false for any other pointer.
    virtual bool CloseDocument(IDocument* document) = 0;

    /// The open-document query: the most recently opened document that is still open, or null
    /// exactly when no document is open.
    virtual IDocument* GetCurrentDocument() const = 0;

    /// The process's document manager: the built-in one unless Set replaced it; may be null.
    static IDocumentManager* Get();

    /// Replaces the process's document manager (null makes Get give null); the previous one.
    /// The caller keeps ownership of both.
    static IDocumentManager* Set(IDocumentManager* manager);
};

}  // namespace zant
