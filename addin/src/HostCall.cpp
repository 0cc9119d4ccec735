// The guard of the host additions beside the interface, on the one manager's thread rule.
#include "HostCall.h"

#include "zant/addin/AddinManager.h"
#include "zant/os/OsLayer.h"

namespace zant::detail {
namespace {

AddinManager& TheManager()
{
    return *static_cast<AddinManager*>(AddinManager::GetInstance());
}

}  // namespace

HostCall::HostCall(const char* operation)
    : m_guard(TheManager().m_ownerThread, TheManager().m_ownerOperation, operation)
{
    if (m_guard) {
        m_allowCancellation = os::HoldCancellation();
    }
}

HostCall::~HostCall()
{
    if (m_allowCancellation) {
        os::AllowCancellation();
    }
}

}  // namespace zant::detail
