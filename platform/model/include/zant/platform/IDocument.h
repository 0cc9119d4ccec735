// A document opened by the document manager.
#pragma once

#include "zant/platform/ModelInterfaceExport.h"

#include <string>

namespace zant {

class ZANT_MODEL_API IDocument {
public:
    virtual ~IDocument();
    virtual std::wstring GetName() const = 0;
};

}  // namespace zant
