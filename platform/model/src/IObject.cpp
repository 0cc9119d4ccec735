// Kinds of the object model's classes and their answers to QueryObject.
#include "zant/platform/IEvent.h"
#include "zant/platform/IEventArgs.h"
#include "zant/platform/IObject.h"
#include "zant/platform/UniqueString.h"

namespace zant {

const char* MakeObjectKind(const char* qualifiedName)
{
    // Passing true adds a missing name, and the table drops no entry, so equal names give one
    // lasting address.
    return UniqueString::Find(qualifiedName, true)->c_str();
}

IObject::~IObject() = default;

const char* IObject::GetClassKind()
{
    // Interned on the first call only; later calls skip the table's lock and look-up.
    static const char* const kind = MakeObjectKind("zant::IObject");
    return kind;
}

const char* IObject::ObjectKind() const
{
    return GetClassKind();
}

void* IObject::QueryObject(const char* kind)
{
    // Addresses are compared, so a caller's own "zant::IObject" literal does not match; the kind
    // must come from GetClassKind or MakeObjectKind.
    return kind != nullptr && kind == GetClassKind() ? this : nullptr;
}

IEvent::IEvent() = default;
IEvent::~IEvent() = default;

const char* IEvent::GetClassKind()
{
    static const char* const kind = MakeObjectKind("zant::IEvent");
    return kind;
}

const char* IEvent::ObjectKind() const
{
    // The unqualified call finds IEvent's own GetClassKind, which hides the base's.
    return GetClassKind();
}

void* IEvent::QueryObject(const char* kind)
{
    if (kind != nullptr && kind == GetClassKind()) {
        return this;
    }
    // A query for IObject's kind is answered here. The caller must cast the result back to the
    // class whose kind it asked for.
    return IObject::QueryObject(kind);
}

IEventArgs::IEventArgs() = default;
IEventArgs::~IEventArgs() = default;

const char* IEventArgs::GetClassKind()
{
    static const char* const kind = MakeObjectKind("zant::IEventArgs");
    return kind;
}

const char* IEventArgs::ObjectKind() const
{
    return GetClassKind();
}

void* IEventArgs::QueryObject(const char* kind)
{
    if (kind != nullptr && kind == GetClassKind()) {
        return this;
    }
    return IObject::QueryObject(kind);
}

}  // namespace zant
