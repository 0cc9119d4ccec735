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

// Discovery's registrations go into the manager's own registry, each with the descriptor it came
// from; a diagnostics observer hears what became of each descriptor.
class RegisteringVisitor final : public detail::DescriptorVisitor {
public:
    RegisteringVisitor(AddinManager& manager, detail::ManagerState& state, const std::wstring& directory)
        : m_manager(manager), m_state(state), m_discovery(state.observer, directory)
    {
    }
    bool Register(detail::DescriptorRecord& record, std::wstring& message) override
    {
        AddinInfo info = detail::MakeAddinInfo(std::move(record));
        if (!m_manager.RegisterAddin(std::move(info), message)) {
            // Refused, the record is whole: the duplicate's id and name, for whoever hears of it.
            record.id = info.GetId();
            record.name = info.GetName();
            return false;
        }
        // Kept for a diagnostics observer only: without one, discovery pays nothing for it.
        if (m_discovery.Active() && m_state.lastRegistered != nullptr && m_path != nullptr) {
            m_state.descriptorPaths.Remember(*m_state.lastRegistered, *m_path);
        }
        return true;
    }
    void Visiting(const std::wstring& path) override
    {
        m_path = &path;
        if (m_discovery.Active()) {
            m_discovery.Visiting(path);
        }
    }
    void Visited(const std::wstring& path, detail::DescriptorOutcome outcome, detail::ReadOutcome read,
                 const detail::DescriptorRecord& record, const detail::ReadFailure& failure) override
    {
        m_path = nullptr;
        if (m_discovery.Active()) {
            AddinDescriptorOutcome heard = Outcome(path, outcome, read, record, failure);
            m_discovery.Visited(heard);
        }
    }

private:
    AddinDescriptorOutcome Outcome(const std::wstring& path, detail::DescriptorOutcome outcome,
                                   detail::ReadOutcome read, const detail::DescriptorRecord& record,
                                   const detail::ReadFailure& failure)
    {
        AddinDescriptorOutcome heard;
        heard.path = path;
        switch (outcome) {
        case detail::DescriptorOutcome::Registered: heard.status = AddinDescriptorStatus::Registered; break;
        case detail::DescriptorOutcome::Duplicate:
            heard.status = AddinDescriptorStatus::DuplicateId;
            heard.winner = m_state.descriptorPaths.Find(record.id);
            break;
        case detail::DescriptorOutcome::ModuleMissing:
            heard.status = AddinDescriptorStatus::ModuleMissing;
            heard.modulePaths = {failure.firstModulePath, record.modulePath};
            break;
        case detail::DescriptorOutcome::Unreadable:
            heard.status = read == detail::ReadOutcome::NotOneAddin ? AddinDescriptorStatus::NotOneAddin
                                                                    : AddinDescriptorStatus::Unreadable;
            heard.reason = failure.reason;
            heard.line = failure.line;
            heard.column = failure.column;
            break;
        }
        // A registered record's texts went into the registry; its id and name are read there.
        if (outcome == detail::DescriptorOutcome::Registered) {
            if (m_state.lastRegistered != nullptr) {
                heard.id = *m_state.lastRegistered;
                if (const AddinInfo* info = m_manager.FindAddin(heard.id)) {
                    heard.name = info->GetName();
                }
            }
        } else if (outcome != detail::DescriptorOutcome::Unreadable) {
            heard.id = record.id;
            heard.name = record.name;
        }
        return heard;
    }

    AddinManager& m_manager;
    detail::ManagerState& m_state;
    detail::DiscoveryScope m_discovery;
    const std::wstring* m_path = nullptr;  // the descriptor being visited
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
    RegisteringVisitor visitor(*this, *m_state, directory);
    const std::shared_ptr<detail::DescriptorCache> cache = m_state->descriptorCache.ForWalk();
    detail::WalkDescriptors(directory, detail::GetExecutableDirectory(), visitor, cache.get());
}

}  // namespace zant
