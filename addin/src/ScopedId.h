// Marking ids as under way for the life of a scope: in a set, or in a stack of the few that nest.
#pragma once

#include "zant/common/WStringOrder.h"

#include <string>
#include <vector>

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

/// Ids whose unload or uninitialisation is under way. They only ever nest, innermost last, and are
/// a handful at most: a search along them costs less than a tree. A mark names a text that
/// outlives it unchanged (a registry key, or the loaded-module table's key of the add-in being
/// unloaded), so that marking copies no id and, once the stack has been that deep, allocates
/// nothing.
class IdsUnderWay {
public:
    bool Contains(const std::wstring& id) const noexcept
    {
        for (const std::wstring* marked : m_ids) {
            if (*marked == id) {
                return true;
            }
        }
        return false;
    }
    /// Marks the id, which must stay alive and unchanged until its mark is taken away; false, and
    /// nothing marked, when it is marked already.
    bool Push(const std::wstring& id)
    {
        if (Contains(id)) {
            return false;
        }
        m_ids.push_back(&id);
        return true;
    }
    /// Takes the innermost mark away.
    void Pop() noexcept { m_ids.pop_back(); }

private:
    std::vector<const std::wstring*> m_ids;
};

/// Marks an id in a stack of ids under way for the life of a scope, unless it was marked
/// already; the marks nest, so the scope's mark is the innermost one. The stack keeps the id by
/// address: the text must outlive the scope unchanged.
class ScopedIdUnderWay {
public:
    ScopedIdUnderWay(IdsUnderWay& ids, const std::wstring& id) : m_ids(ids), m_pushed(ids.Push(id)) {}
    ~ScopedIdUnderWay()
    {
        if (m_pushed) {
            m_ids.Pop();
        }
    }

    ScopedIdUnderWay(const ScopedIdUnderWay&) = delete;
    ScopedIdUnderWay& operator=(const ScopedIdUnderWay&) = delete;

private:
    IdsUnderWay& m_ids;
    bool m_pushed;
};

}  // namespace zant::detail
