// The host's list of add-ins to pass over, and which of them the batch under way has warned about.
#pragma once

#include "zant/addin/internal/WarningCatalog.h"
#include "zant/common/WStringOrder.h"

#include <string>

namespace zant::detail {

/// The disabled list, one per manager (AddinManager::SetDisabledAddins). Only the manager's
/// thread touches it.
class DisabledAddins {
public:
    /// The ids to pass over; empty: none.
    WStringSet ids;

    bool Contains(const std::wstring& id) const { return !ids.empty() && ids.count(id) != 0; }

    /// True for a disabled id, with its warning (LoadDisabled from LoadAddin, BatchDisabled from
    /// a batch) unless the batch under way gave it already; false, and nothing happens, for any
    /// other id. An empty list costs one test.
    bool PassOver(const std::wstring& id, warnings::Warning warning)
    {
        return !ids.empty() && PassOverListed(id, warning);
    }

    /// A batch, for the life of the scope: each disabled add-in is warned about once in it. Batches
    /// nest (add-in code may run one), each with its own.
    class InBatch {
    public:
        explicit InBatch(DisabledAddins& list) noexcept : m_list(list), m_outer(list.m_reported)
        {
            m_list.m_reported = &m_reported;
        }
        ~InBatch() { m_list.m_reported = m_outer; }
        InBatch(const InBatch&) = delete;
        InBatch& operator=(const InBatch&) = delete;

    private:
        DisabledAddins& m_list;
        WStringSet* m_outer;
        WStringSet m_reported;
    };

private:
    bool PassOverListed(const std::wstring& id, warnings::Warning warning);

    WStringSet* m_reported = nullptr;  // the disabled ids the batch under way has warned about
};

}  // namespace zant::detail
