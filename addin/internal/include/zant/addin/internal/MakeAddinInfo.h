// The one place that turns what a descriptor says into the registry's record of the add-in.
// Part of the build only.
#pragma once

#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/DescriptorRecord.h"

#include <utility>

namespace zant::detail {

/// The registry's record of a complete descriptor, made from the texts and set of `record`,
/// which it takes over: the one call of AddinInfo's field constructor, whose order its exported
/// form fixes.
inline AddinInfo MakeAddinInfo(DescriptorRecord&& record)
{
    return AddinInfo(std::move(record.id), std::move(record.company), std::move(record.name), record.moduleGroup,
                     std::move(record.modulePath), record.intrinsic, record.loadAtStartUp,
                     std::move(record.dependencies));
}

}  // namespace zant::detail
