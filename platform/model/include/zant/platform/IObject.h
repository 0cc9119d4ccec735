// The base of the platform's object model: run-time kinds on top of weak references.
#pragma once

#include "zant/platform/ModelInterfaceExport.h"
#include "zant/platform/WeakReferenceable.h"

namespace zant {

/// An object that names its class at run time. A kind is the address of the interned text of
/// a class's qualified name (UniqueString), so kinds compare by pointer, never by content.
class ZANT_MODEL_API IObject : public WeakReferenceable {
public:
    ~IObject() override;

    /// The kind of the object's class.
    virtual const char* ObjectKind() const;

    /// This object viewed as the class of `kind`, or null when it is not one.
    virtual void* QueryObject(const char* kind);

    /// The kind "zant::IObject".
    static const char* GetClassKind();
};

/// The kind for a qualified class name: the interned text's storage address.
ZANT_MODEL_API const char* MakeObjectKind(const char* qualifiedName);

}  // namespace zant
