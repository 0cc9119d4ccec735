// The platform's base of event arguments.
#pragma once

#include "zant/platform/IObject.h"

namespace zant {

class ZANT_MODEL_API IEventArgs : public IObject {
public:
    IEventArgs();
    ~IEventArgs() override;

    const char* ObjectKind() const override;
    /// This object for the kinds "zant::IEventArgs" and "zant::IObject", else null.
    void* QueryObject(const char* kind) override;

    /// The kind "zant::IEventArgs".
    static const char* GetClassKind();
};

}  // namespace zant
