// The add-in event: its interface, its handlers, the generic event and the manager's event.
#pragma once

#include "zant/addin/AddinEventArgs.h"
#include "zant/addin/AddinExport.h"
#include "zant/common/ForeignException.h"
#include "zant/platform/IEvent.h"
#include "zant/platform/WeakReferenceable.h"

#include <cstddef>
#include <exception>
#include <list>
#include <string>

namespace zant {

class IAddinManager;

/// What handlers of the add-in event implement. The event holds only weak references to
/// handlers: a handler destroyed without being removed is simply never called again.
class ZANT_ADDIN_MANAGER_API IAddinEventHandler : public WeakReferenceable {
public:
    ~IAddinEventHandler() override;
    /// Called for every load and unload while the handler is registered; `args` lives only
    /// during the call.
    virtual void On(IAddinEventArgs* args) = 0;
};

/// The add-in event as outside code sees it: it can add and remove handlers; only the manager
/// raises it. The order of the virtual operations is fixed.
class ZANT_ADDIN_MANAGER_API IAddinEvent : public IEvent {
public:
    ~IAddinEvent() override;

    /// The kind "zant::IAddinEvent".
    const char* ObjectKind() const override;
    /// Null for a null kind; this event for the kind "zant::IAddinEvent"; else IEvent's answer.
    void* QueryObject(const char* kind) override;

    virtual std::wstring GetEventName() const = 0;
    /// Appends a handler; false for null and for a handler already registered.
    virtual bool AddHandler(IAddinEventHandler* handler) = 0;
    /// Clears a handler's entry; false for null and for a handler that is not registered.
    virtual bool RemoveHandler(IAddinEventHandler* handler) = 0;
    /// The object that raises the event; not owned.
    virtual IAddinManager* GetSender() const = 0;

    /// The kind "zant::IAddinEvent".
    static const char* GetClassKind();
};

/// A generic event over weak handler references. Handlers are called in the order of adding;
/// removal only clears an entry, so handlers may add and remove handlers while it is raised.
template <class Sender, class EventInterface, class Handler, class Args>
class Event : public EventInterface {
public:
    Event(const std::wstring& name, Sender* sender) : m_eventName(name), m_sender(sender) {}

    ~Event() override
    {
        for (WeakReferenceable::Proxy* proxy : m_handlers) {
            if (proxy != nullptr) {
                proxy->UnRef();
            }
        }
    }

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    std::wstring GetEventName() const override { return m_eventName; }

    Sender* GetSender() const override { return m_sender; }

    bool AddHandler(Handler* handler) override
    {
        if (handler == nullptr) {
            return false;
        }
        WeakReferenceable::Proxy* proxy = handler->GetOrCreateProxy();
        proxy->Ref();
        const bool added = Find(proxy->m_object) == m_handlers.end();
        if (added) {
            proxy->Ref();  // the entry's own reference
            try {
                m_handlers.push_back(proxy);
            } catch (...) {
                proxy->UnRef();
                proxy->UnRef();
                throw;
            }
        }
        proxy->UnRef();
        return added;
    }

    bool RemoveHandler(Handler* handler) override
    {
        if (handler == nullptr) {
            return false;
        }
        WeakReferenceable::Proxy* proxy = handler->GetOrCreateProxy();
        proxy->Ref();
        const auto found = Find(proxy->m_object);
        const bool removed = found != m_handlers.end();
        if (removed) {
            (*found)->UnRef();
            *found = nullptr;  // cleared, not unlinked: an Emit may be walking the list
        }
        proxy->UnRef();
        return removed;
    }

    /// Calls every live handler once, in order, including handlers appended while it runs. What a
    /// handler throws leaves Emit, and the handlers after it are not called.
    void Emit(Args* args)
    {
        Emit(args, [](std::size_t, const char*) { throw; });
    }

    /// Emit in which a handler that throws does not stop the others: `onThrow(position, what)` runs
    /// inside the catch, with the handler's 1-based position among the handlers this Emit has
    /// called and the exception's what() (null for an exception not derived from std::exception);
    /// the walk then goes on. Whatever `onThrow` throws (`throw;` rethrows) leaves Emit. A handler
    /// that ends its thread (pthread_exit, or a cancellation acted on) ends the walk: that
    /// unwinding, like anything that is no C++ exception, leaves Emit, since keeping it would end
    /// the process.
    template <class OnThrow>
    void Emit(Args* args, OnThrow&& onThrow)
    {
        if (args != nullptr) {
            args->SetEvent(this);
        }
        // Only the outermost Emit unlinks dead entries: a handler may raise the event again
        // (by loading another add-in) after removing itself, and the outer walk still stands
        // on that entry. The depth comes back down on every way out, a throw included.
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } depth(m_emitDepth);
        std::size_t called = 0;
        for (auto entry = m_handlers.begin(); entry != m_handlers.end();) {
            WeakReferenceable::Proxy* proxy = *entry;
            if (proxy != nullptr && proxy->m_object != nullptr) {
                ++called;
                try {
                    static_cast<Handler*>(proxy->m_object)->On(args);
                } catch (const std::exception& exception) {
                    onThrow(called, exception.what());
                } catch (...) {
                    if (IsForeignException()) {
                        throw;  // the thread is ending
                    }
                    onThrow(called, static_cast<const char*>(nullptr));
                }
                // Read only now: the handler may have appended entries or cleared its own.
                ++entry;
            } else if (m_emitDepth == 1) {
                if (proxy != nullptr) {
                    proxy->UnRef();
                }
                entry = m_handlers.erase(entry);
            } else {
                ++entry;
            }
        }
    }

    /// How many entries the handler list holds, dead ones included (they go at the next Emit).
    std::size_t GetEntryCount() const noexcept { return m_handlers.size(); }

private:
    using HandlerList = std::list<WeakReferenceable::Proxy*>;

    // The first entry whose live target is `target`; handlers match by address, not by proxy.
    typename HandlerList::iterator Find(const WeakReferenceable* target)
    {
        for (auto entry = m_handlers.begin(); entry != m_handlers.end(); ++entry) {
            if (*entry != nullptr && (*entry)->m_object == target) {
                return entry;
            }
        }
        return m_handlers.end();
    }

    std::wstring m_eventName;
    Sender* m_sender;
    HandlerList m_handlers;
    int m_emitDepth = 0;
};

/// The manager's event: the concrete class the manager creates and raises.
class ZANT_ADDIN_MANAGER_API AddinEvent : public Event<IAddinManager, IAddinEvent, IAddinEventHandler, IAddinEventArgs> {
public:
    AddinEvent(const std::wstring& name, IAddinManager* sender);
    ~AddinEvent() override;

    /// The kind "zant::AddinEvent".
    const char* ObjectKind() const override;
    /// Null for a null kind; this event for "zant::AddinEvent" and "zant::IAddinEvent"; else
    /// IEvent's answer.
    void* QueryObject(const char* kind) override;

    /// The kind "zant::AddinEvent".
    static const char* GetClassKind();
};

}  // namespace zant
