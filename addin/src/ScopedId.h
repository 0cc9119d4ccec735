// Marks an id as under way in a set for the life of a scope.
#pragma once

#include "zant/common/WStringOrder.h"

#include <string>

namespace zant::detail {

/// Inserts the id on construction and erases it on every way out of the scope, unless it was
/// in the set already: then the scope that put it there still needs it and takes it out itself.
/// The scope holds its element, not a copy of the id: the way out erases without a search. Only
/// the scope that put an id there takes it out (Release, or its end).
class ScopedId {
public:
    ScopedId(WStringSet& set, const std::wstring& id) : m_set(set)
    {
        const auto [where, inserted] = m_set.insert(id);
        m_where = where;
        m_inserted = inserted;
    }
    ~ScopedId() { Release(); }

    /// Takes the id out now, if this scope put it there; the scope's end then leaves it alone.
    void Release() noexcept
    {
        if (m_inserted) {
            m_set.erase(m_where);
            m_inserted = false;
        }
    }

    ScopedId(const ScopedId&) = delete;
    ScopedId& operator=(const ScopedId&) = delete;

private:
    WStringSet& m_set;
    WStringSet::iterator m_where;
    bool m_inserted;
};

/// Marks an id in a stack of ids under way (AddinManager::IdsUnderWay) for the life of a scope,
/// unless it was marked already; the marks nest, so the scope's mark is the innermost one. The
/// stack keeps the id by address: the text must outlive the scope unchanged.
template <class Ids>
class ScopedIdUnderWay {
public:
    ScopedIdUnderWay(Ids& ids, const std::wstring& id) : m_ids(ids), m_pushed(ids.Push(id)) {}
    ~ScopedIdUnderWay()
    {
        if (m_pushed) {
            m_ids.Pop();
        }
    }

    ScopedIdUnderWay(const ScopedIdUnderWay&) = delete;
    ScopedIdUnderWay& operator=(const ScopedIdUnderWay&) = delete;

private:
    Ids& m_ids;
    bool m_pushed;
};

}  // namespace zant::detail
