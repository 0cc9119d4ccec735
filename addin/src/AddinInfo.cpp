// The record of one add-in.
#include "zant/addin/AddinManager.h"

#include <utility>

namespace zant {

// Constructs, copies and moves the record of one add-in, which holds its identity, module path,
// load flags and dependencies. A default record has both flags off. One full constructor copies
// its texts and dependency set, the other takes them over from the caller.
AddinInfo::AddinInfo() : m_intrinsic(false), m_loadAtStartUp(false) {}

AddinInfo::AddinInfo(const std::wstring& id, const std::wstring& company, const std::wstring& name,
                     const Guid& moduleGroup, const std::wstring& modulePath, bool intrinsic, bool loadAtStartUp,
                     const WStringSet& dependencies)
    : m_id(id),
      m_company(company),
      m_name(name),
      m_moduleGroup(moduleGroup),
      m_modulePath(modulePath),
      m_intrinsic(intrinsic),
      m_loadAtStartUp(loadAtStartUp),
      m_dependencies(dependencies)
{
}

// Chosen when the texts and the set are all passed as rvalues; the caller must not count on their
// contents afterwards. The module group and the flags are copied either way.
AddinInfo::AddinInfo(std::wstring&& id, std::wstring&& company, std::wstring&& name, const Guid& moduleGroup,
                     std::wstring&& modulePath, bool intrinsic, bool loadAtStartUp,
                     WStringSet&& dependencies) noexcept
    : m_id(std::move(id)),
      m_company(std::move(company)),
      m_name(std::move(name)),
      m_moduleGroup(moduleGroup),
      m_modulePath(std::move(modulePath)),
      m_intrinsic(intrinsic),
      m_loadAtStartUp(loadAtStartUp),
      m_dependencies(std::move(dependencies))
{
}

AddinInfo::AddinInfo(const AddinInfo& other) = default;
AddinInfo& AddinInfo::operator=(const AddinInfo& other) = default;
AddinInfo::AddinInfo(AddinInfo&& other) noexcept = default;
AddinInfo& AddinInfo::operator=(AddinInfo&& other) noexcept = default;
AddinInfo::~AddinInfo() = default;

}  // namespace zant
