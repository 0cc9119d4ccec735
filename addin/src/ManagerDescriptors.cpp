// The manager's descriptor reading and discovery, through the reader and walk it shares with the tool.
#include "zant/addin/AddinManager.h"

#include "ExecutableDirectory.h"
#include "zant/addin/DescriptorWalk.h"

namespace zant {
namespace {

AddinInfo ToAddinInfo(const detail::DescriptorRecord& record)
{
    return AddinInfo(record.id, record.company, record.name, record.moduleGroup, record.modulePath, record.intrinsic,
                     record.loadAtStartUp, record.dependencies);
}

// Discovery's registrations go into the manager's own registry.
class RegisteringVisitor final : public detail::DescriptorVisitor {
public:
    explicit RegisteringVisitor(AddinManager& manager) : m_manager(manager) {}
    bool Register(const detail::DescriptorRecord& record, std::wstring& message) override
    {
        return m_manager.RegisterAddin(ToAddinInfo(record), message);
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
    return valid ? ToAddinInfo(record) : AddinInfo();
}

void AddinManager::ReadAddins(const std::wstring& directory)
{
    RegisteringVisitor visitor(*this);
    detail::WalkDescriptors(directory, detail::GetExecutableDirectory(), visitor);
}

}  // namespace zant
