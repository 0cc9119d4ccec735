// Marks an id as under way in a set for the life of a scope.
#pragma once

#include "zant/common/WStringOrder.h"

#include <string>

namespace zant::detail {

/// Inserts the id on construction and erases it on every way out of the scope, unless it was
/// in the set already: then the scope that put it there still needs it and takes it out itself.
class ScopedId {
public:
    ScopedId(WStringSet& set, const std::wstring& id) : m_set(set), m_id(id), m_inserted(m_set.insert(m_id).second) {}
    ~ScopedId()
    {
        if (m_inserted) {
            m_set.erase(m_id);
        }
    }

    ScopedId(const ScopedId&) = delete;
    ScopedId& operator=(const ScopedId&) = delete;

private:
    WStringSet& m_set;
    std::wstring m_id;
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
