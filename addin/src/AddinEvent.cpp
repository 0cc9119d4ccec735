// The add-in event classes: handler and event interfaces, and the manager's event.
#include "zant/addin/AddinEvent.h"

#include "zant/platform/IObject.h"

namespace zant {

// Gives the add-in event classes their run-time kinds and the queries that turn a kind into an
// interface pointer. Each class makes its kind once, on first use, and QueryObject compares kinds
// by address, not by their characters. A kind the class does not know goes on to IEvent, and a
// null kind yields null.
IAddinEventHandler::~IAddinEventHandler() = default;

IAddinEvent::~IAddinEvent() = default;

const char* IAddinEvent::GetClassKind()
{
    static const char* const kind = MakeObjectKind("zant::IAddinEvent");
    return kind;
}

const char* IAddinEvent::ObjectKind() const
{
    return GetClassKind();
}

void* IAddinEvent::QueryObject(const char* kind)
{
    if (kind == nullptr) {
        return nullptr;
    }
    if (kind == GetClassKind()) {
        // The cast before the conversion to void* fixes which subobject the caller gets, so the
        // result must be cast back to exactly that type.
        return static_cast<IAddinEvent*>(this);
    }
    return IEvent::QueryObject(kind);
}

AddinEvent::AddinEvent(const std::wstring& name, IAddinManager* sender) : Event(name, sender) {}

AddinEvent::~AddinEvent() = default;

const char* AddinEvent::GetClassKind()
{
    static const char* const kind = MakeObjectKind("zant::AddinEvent");
    return kind;
}

const char* AddinEvent::ObjectKind() const
{
    return GetClassKind();
}

void* AddinEvent::QueryObject(const char* kind)
{
    if (kind == nullptr) {
        return nullptr;
    }
    if (kind == GetClassKind()) {
        return static_cast<AddinEvent*>(this);
    }
    if (kind == IAddinEvent::GetClassKind()) {
        return static_cast<IAddinEvent*>(this);
    }
    return IEvent::QueryObject(kind);
}

}  // namespace zant
