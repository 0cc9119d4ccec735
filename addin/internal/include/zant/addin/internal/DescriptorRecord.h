// The record of what one descriptor says, its members made from the table of descriptor fields.
// Part of the build only.
#pragma once

#include "zant/common/WStringOrder.h"
#include "zant/platform/GuidUtils.h"
#include "zant/platform/StringUtil.h"

#include <string>

namespace zant::detail {

/// What one descriptor says, as the manager reads it: a member per field of DescriptorFields.inc
/// (for the module and the flags, the text as written and what the manager makes of it).
struct DescriptorRecord {
#define ZANT_DESCRIPTOR_TEXT(element, member, listed, json, heading) std::wstring member;
#define ZANT_DESCRIPTOR_GUID(element, member) Guid member{};
#define ZANT_DESCRIPTOR_MODULE(element, member, path, listed, json, heading) \
    std::wstring member;                                                     \
    std::wstring path;
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) \
    std::wstring member;                                                    \
    bool value = false;
#define ZANT_DESCRIPTOR_IDS(element, member, item, listed, json, heading) WStringSet member;
#include "zant/addin/internal/DescriptorFields.inc"

    /// Empties every member as a new record is, keeping the texts' storage for the next reading.
    void Clear()
    {
#define ZANT_DESCRIPTOR_GUID(element, member) member = Guid{};
#define ZANT_DESCRIPTOR_MODULE(element, member, path, listed, json, heading) \
    member.clear();                                                          \
    path.clear();
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) \
    member.clear();                                                         \
    value = false;
#define ZANT_DESCRIPTOR_ELEMENT(element, member) member.clear();
#include "zant/addin/internal/DescriptorFields.inc"
    }
};

/// Sets every flag of `record` to what StringUtil::ToBool reads in its text.
inline void ReadFlagTexts(DescriptorRecord& record)
{
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) \
    record.value = StringUtil::ToBool(record.member);
#include "zant/addin/internal/DescriptorFields.inc"
}

}  // namespace zant::detail
