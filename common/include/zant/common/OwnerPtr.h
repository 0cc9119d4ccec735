// The owning pointer `zant::OwnerPtr` and its deleters.
#pragma once

#include <cstddef>

namespace zant {

/// Deletes, forgets or frees the object one owning pointer holds. The order of the operations
/// is fixed because deleters made in one module may be called from another.
class DeleterBase {
public:
    virtual void Release() = 0;       // forget the object without deleting it
    virtual void DeleteObject() = 0;  // delete the object, if any, and forget it
    virtual void Destroy() = 0;       // free this deleter when it was allocated for one pointer
    virtual DeleterBase* CreateNew() = 0;
    virtual bool IsAllocated() = 0;

protected:
    ~DeleterBase() = default;  // freed only through Destroy
};

/// The deleter for objects of type T; `IsShared` marks the one static deleter of its kind.
template <class T, bool IsShared = false>
class OwnerPtrDeleter final : public DeleterBase {
public:
    explicit OwnerPtrDeleter(T* object = nullptr) noexcept : m_object(object) {}

    void Release() override { m_object = nullptr; }
    void DeleteObject() override
    {
        delete m_object;
        m_object = nullptr;
    }
    void Destroy() override
    {
        if (IsAllocated()) {
            delete this;
        }
    }
    DeleterBase* CreateNew() override { return new OwnerPtrDeleter<T, false>(); }
    bool IsAllocated() override { return !IsShared; }

private:
    T* m_object;
};

/// The deleter of empty owning pointers: it holds no object, so there is nothing to delete.
template <bool IsShared>
class OwnerPtrDeleter<std::nullptr_t, IsShared> final : public DeleterBase {
public:
    OwnerPtrDeleter() noexcept = default;

    void Release() override { m_object = nullptr; }
    void DeleteObject() override { m_object = nullptr; }
    void Destroy() override
    {
        if (IsAllocated()) {
            delete this;
        }
    }
    DeleterBase* CreateNew() override { return new OwnerPtrDeleter<std::nullptr_t, false>(); }
    bool IsAllocated() override { return !IsShared; }

private:
    void* m_object = nullptr;
};

/// The shared deleter of every empty owning pointer in this module.
inline DeleterBase* GetNullDeleter() noexcept
{
    static OwnerPtrDeleter<std::nullptr_t, true> deleter;
    return &deleter;
}

/// Owns one object through a deleter; move-only.
template <class T>
class OwnerPtr {
public:
    OwnerPtr() noexcept : m_object(nullptr), m_deleter(GetNullDeleter()) {}

    /// Takes ownership of `object` (which may be null).
    explicit OwnerPtr(T* object) : m_object(object), m_deleter(GetNullDeleter())
    {
        if (object != nullptr) {
            try {
                m_deleter = new OwnerPtrDeleter<T>(object);
            } catch (...) {
                delete object;
                throw;
            }
        }
    }

    OwnerPtr(OwnerPtr&& other) noexcept : m_object(other.m_object), m_deleter(other.m_deleter)
    {
        other.m_object = nullptr;
        other.m_deleter = GetNullDeleter();
    }

    OwnerPtr& operator=(OwnerPtr&& other) noexcept
    {
        if (this == &other) {
            return *this;
        }
        m_deleter->DeleteObject();
        m_object = other.m_object;
        m_deleter->Destroy();
        m_deleter = other.m_deleter;
        other.m_deleter = GetNullDeleter();
        other.m_deleter->Release();
        other.m_deleter->Destroy();
        other.m_object = nullptr;
        return *this;
    }

    OwnerPtr(const OwnerPtr&) = delete;
    OwnerPtr& operator=(const OwnerPtr&) = delete;

    ~OwnerPtr()
    {
        if (m_object != nullptr) {
            m_deleter->DeleteObject();
            m_deleter->Destroy();
        }
        m_object = nullptr;
        m_deleter = nullptr;
    }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    /// The deleter in use; the shared null deleter while empty.
    DeleterBase* GetDeleter() const noexcept { return m_deleter; }

private:
    T* m_object;
    DeleterBase* m_deleter;
};

}  // namespace zant
