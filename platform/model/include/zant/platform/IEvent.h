// The platform's base of events.
#pragma once

#include "zant/platform/IObject.h"

namespace zant {

class ZANT_MODEL_API IEvent : public IObject {
public:
    IEvent();
    ~IEvent() override;

    const char* ObjectKind() const override;
    /// This object for the kinds "zant::IEvent" and "zant::IObject", else null.
    void* QueryObject(const char* kind) override;

    /// The kind "zant::IEvent".
    static const char* GetClassKind();
};

}  // namespace zant
