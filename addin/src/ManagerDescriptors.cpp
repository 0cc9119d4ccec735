// The manager's descriptor reading and discovery, through the reader and walk it shares with the tool.
#include "zant/addin/AddinManager.h"

#include "AddinCode.h"
#include "ManagerState.h"
#include "Warnings.h"
#include "zant/addin/internal/DescriptorWalk.h"
#include "zant/addin/internal/ExecutableDirectory.h"
#include "zant/addin/internal/MakeAddinInfo.h"

#include <memory>
#include <utility>

namespace zant {
namespace {

// Discovery's registrations go into the manager's own registry.
class RegisteringVisitor final : public detail::DescriptorVisitor {
public:
    explicit RegisteringVisitor(AddinManager& manager) : m_manager(manager) {}
    bool Register(detail::DescriptorRecord& record, std::wstring& message) override
    {
        return m_manager.RegisterAddin(detail::MakeAddinInfo(std::move(record)), message);
    }

private:
    AddinManager& m_manager;
};

}  // namespace

AddinInfo AddinManager::ReadAddin(const std::wstring& descriptorPath, bool& valid) const
{
    detail::DescriptorRecord record;
    valid = detail::ReadDescriptorFile(descriptorPath, detail::GetExecutableDirectory(), record) ==
            detail::ReadOutcome::Read;
    return valid ? detail::MakeAddinInfo(std::move(record)) : AddinInfo();
}

void AddinManager::ReadAddins(const std::wstring& directory)
{
    const detail::EntryGuard inside(m_state->owner, detail::kReadAddins);
    if (!inside) {
        return;
    }
    const detail::CancellationHold hold(m_state->addinCodeCancellable);
    ReadDescriptors(directory);
    m_state->descriptorCache.Flush(detail::kReadAddins);
}

void AddinManager::ReadDescriptors(const std::wstring& directory)
{
    RegisteringVisitor visitor(*this);
    const std::shared_ptr<detail::DescriptorCache> cache = m_state->descriptorCache.ForWalk();
    detail::WalkDescriptors(directory, detail::GetExecutableDirectory(), visitor, cache.get());
}

}  // namespace zant
