// Passing over the add-ins the host disabled, each warned about once in a batch.
#include "DisabledAddins.h"

#include "Warnings.h"

namespace zant::detail {

bool DisabledAddins::PassOverListed(const std::wstring& id, warnings::Warning warning)
{
    if (ids.count(id) == 0) {
        return false;
    }
    if (m_reported == nullptr || m_reported->insert(id).second) {
        Warn(warning, {id});
    }
    return true;
}

}  // namespace zant::detail
