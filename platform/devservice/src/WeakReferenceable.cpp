// Weak references through a reference-counted proxy per object.
#include "zant/platform/WeakReferenceable.h"

namespace zant {

WeakReferenceable::Proxy::Proxy(WeakReferenceable* object) noexcept : m_object(object), m_refCount(1) {}

void WeakReferenceable::Proxy::Ref() noexcept
{
    ++m_refCount;
}

void WeakReferenceable::Proxy::UnRef() noexcept
{
    if (--m_refCount == 0) {
        delete this;
    }
}

WeakReferenceable::WeakReferenceable() noexcept : m_proxy(nullptr) {}

WeakReferenceable::WeakReferenceable(const WeakReferenceable&) noexcept : m_proxy(nullptr) {}

WeakReferenceable::~WeakReferenceable()
{
    if (m_proxy != nullptr) {
        m_proxy->m_object = nullptr;
        m_proxy->UnRef();  // the object's own reference
    }
}

WeakReferenceable::Proxy* WeakReferenceable::GetOrCreateProxy() const
{
    if (m_proxy == nullptr) {
        // The object holds the first reference; weak holders add theirs.
        m_proxy = new Proxy(const_cast<WeakReferenceable*>(this));
    }
    return m_proxy;
}

}  // namespace zant
