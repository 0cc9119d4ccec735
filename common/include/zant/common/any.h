// The small type-erased value holder `zant::any` and its reader `zant::any_cast`.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace zant {

namespace anyimpl {

/// The type held by an empty holder.
struct empty_any {};

/// What a holder knows about the type it holds. Stateless; one object per type and module.
/// Its operations stand in this order because holders made in one module are read in another.
class IPolicy {
public:
    virtual std::size_t GetSize() const = 0;
    virtual void Delete(void** slot) const = 0;
    virtual void CopyFromValue(const void* value, void** slot) const = 0;
    virtual void Clone(void* const* sourceSlot, void** slot) const = 0;
    virtual void Assign(void* const* sourceSlot, void** slot) const = 0;
    virtual void* GetValue(void* const* slot) const = 0;
    virtual std::size_t GetTypeHash() const = 0;

protected:
    ~IPolicy() = default;  // never deleted through this interface
};

/// The value lives inside the pointer-sized slot itself.
template <class T>
class SmallValuePolicy_T final : public IPolicy {
    static_assert(sizeof(T) <= sizeof(void*) && std::is_trivially_copyable_v<T>,
                  "the small form holds trivially copyable values that fit in a pointer");

public:
    std::size_t GetSize() const override { return sizeof(T); }
    void Delete(void**) const override {}
    void CopyFromValue(const void* value, void** slot) const override
    {
        *slot = nullptr;
        if constexpr (!std::is_empty_v<T>) {
            std::memcpy(static_cast<void*>(slot), value, sizeof(T));
        }
    }
    void Clone(void* const* sourceSlot, void** slot) const override { *slot = *sourceSlot; }
    void Assign(void* const* sourceSlot, void** slot) const override { *slot = *sourceSlot; }
    void* GetValue(void* const* slot) const override { return const_cast<void**>(slot); }
    std::size_t GetTypeHash() const override { return typeid(T).hash_code(); }
};

/// The value lives in a heap object whose address is in the slot (null once deleted).
template <class T>
class BigValuePolicy_T final : public IPolicy {
public:
    std::size_t GetSize() const override { return sizeof(T); }
    void Delete(void** slot) const override
    {
        delete static_cast<T*>(*slot);
        *slot = nullptr;
    }
    void CopyFromValue(const void* value, void** slot) const override
    {
        *slot = new T(*static_cast<const T*>(value));
    }
    void Clone(void* const* sourceSlot, void** slot) const override
    {
        *slot = new T(*static_cast<const T*>(*sourceSlot));
    }
    void Assign(void* const* sourceSlot, void** slot) const override
    {
        *static_cast<T*>(*slot) = *static_cast<const T*>(*sourceSlot);
    }
    void* GetValue(void* const* slot) const override { return *slot; }
    std::size_t GetTypeHash() const override { return typeid(T).hash_code(); }
};

template <class T>
constexpr bool IsSmall = std::is_empty_v<T> || (sizeof(T) <= sizeof(void*) && std::is_trivially_copyable_v<T>);

/// The one policy object of type T in this module, made on first use.
template <class T>
const IPolicy* GetPolicy()
{
    using Policy = std::conditional_t<IsSmall<T>, SmallValuePolicy_T<T>, BigValuePolicy_T<T>>;
    static const Policy policy;
    return &policy;
}

}  // namespace anyimpl

/// Holds one value of any copyable type, or nothing.
class any {
public:
    any() noexcept : m_policy(anyimpl::GetPolicy<anyimpl::empty_any>()), m_object(nullptr) {}

    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any>>>
    any(const T& value) : any()
    {
        assign(value);
    }

    any(const any& other) : any()
    {
        other.m_policy->Clone(&other.m_object, &m_object);
        m_policy = other.m_policy;
    }

    ~any() { m_policy->Delete(&m_object); }

    any& operator=(const any& other)
    {
        if (this == &other) {
            return *this;
        }
        if (m_policy == other.m_policy) {
            m_policy->Assign(&other.m_object, &m_object);
        } else {
            reset();
            other.m_policy->Clone(&other.m_object, &m_object);
            m_policy = other.m_policy;
        }
        return *this;
    }

    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any>>>
    any& operator=(const T& value)
    {
        return assign(value);
    }

    /// Replaces the held value by a copy of `value`. On an allocation failure the holder is empty.
    template <class T>
    any& assign(const T& value)
    {
        using Held = std::decay_t<T>;
        const anyimpl::IPolicy* policy = anyimpl::GetPolicy<Held>();
        const Held& held = value;
        // Copy before the old value goes: `value` may be the held value itself.
        void* copy = nullptr;
        try {
            policy->CopyFromValue(&held, &copy);
        } catch (...) {
            reset();
            throw;
        }
        reset();
        m_object = copy;
        m_policy = policy;
        return *this;
    }

    /// Drops the held value; the holder is empty afterwards.
    void reset() noexcept
    {
        m_policy->Delete(&m_object);
        m_policy = anyimpl::GetPolicy<anyimpl::empty_any>();
        m_object = nullptr;
    }

    /// True when nothing is held; also right for a holder emptied in another module, whose
    /// empty policy is that module's own object.
    bool empty() const noexcept { return m_policy->GetTypeHash() == typeid(anyimpl::empty_any).hash_code(); }

    /// The policy of the held type; never null.
    const anyimpl::IPolicy* GetPolicy() const noexcept { return m_policy; }

    /// The address of the held value as the policy gives it.
    const void* GetValue() const noexcept { return m_policy->GetValue(&m_object); }

private:
    const anyimpl::IPolicy* m_policy;
    void* m_object;
};

/// The held value when `operand` holds a T, else null. Decides by the type's hash, so it also
/// reads holders made in another module, whose policy objects are not this module's.
template <class T>
const T* any_cast(const any* operand) noexcept
{
    if (operand == nullptr) {
        return nullptr;
    }
    const anyimpl::IPolicy* policy = operand->GetPolicy();
    if (operand->empty()) {
        return nullptr;
    }
    if (policy->GetTypeHash() != typeid(T).hash_code() || policy->GetSize() != sizeof(T)) {
        return nullptr;
    }
    return static_cast<const T*>(operand->GetValue());
}

}  // namespace zant
