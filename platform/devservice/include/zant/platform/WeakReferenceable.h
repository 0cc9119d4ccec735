// The root of the platform's object model: objects that can be referenced weakly.
#pragma once

#include "zant/platform/DevServiceExport.h"

namespace zant {

/// An object that gives out weak references through its one reference-counted Proxy.
class ZANT_DEVSERVICE_API WeakReferenceable {
public:
    /// Stands for one object; outlives it while references are held.
    class ZANT_DEVSERVICE_API Proxy {
    public:
        /// The object this proxy stands for; null once the object has been destroyed. Kept as
        /// the first member: event code reads it directly.
        WeakReferenceable* m_object;

        /// The object, or null once it has been destroyed.
        WeakReferenceable* GetTarget() const noexcept { return m_object; }
        void Ref() noexcept;
        /// Drops a reference; the proxy frees itself when the last one goes.
        void UnRef() noexcept;
        long GetRefCount() const noexcept { return m_refCount; }

        Proxy(const Proxy&) = delete;
        Proxy& operator=(const Proxy&) = delete;

    private:
        friend class WeakReferenceable;
        explicit Proxy(WeakReferenceable* object) noexcept;
        ~Proxy() = default;
        long m_refCount;
    };

    WeakReferenceable() noexcept;
    /// A copy is a new object: it gets a proxy of its own when one is asked for.
    WeakReferenceable(const WeakReferenceable&) noexcept;
    WeakReferenceable& operator=(const WeakReferenceable&) noexcept { return *this; }
    virtual ~WeakReferenceable();

    /// The object's proxy, created on the first request; the same one while the object lives.
    Proxy* GetOrCreateProxy() const;

private:
    mutable Proxy* m_proxy;
};

}  // namespace zant
