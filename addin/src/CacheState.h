// The descriptor cache's part of the manager's state: whether it is on, and its session.
#pragma once

#include "zant/addin/internal/DescriptorCache.h"

#include <memory>
#include <string>

namespace zant::detail {

/// Whether the host enabled the descriptor cache (AddinManager::EnableDescriptorCache), and the
/// session on its file. The session is shared with a walk under way, so that a host's warning
/// handler that switches the cache off or to another file during the walk leaves the walk its own.
struct DescriptorCacheState {
    bool enabled = false;
    std::shared_ptr<DescriptorCache> session;

    /// The session for a discovery walk: none while the cache is off, at the cost of one test.
    std::shared_ptr<DescriptorCache> ForWalk() const
    {
        return enabled ? session : std::shared_ptr<DescriptorCache>();
    }
    /// After a discovery operation's walks: the cache file written when they changed it.
    void Flush(const char* function) const
    {
        if (enabled) {
            FlushDescriptorCache(*session, function);
        }
    }
};

/// AddinManager::EnableDescriptorCache and DisableDescriptorCache: a session on the file at
/// `cachePath` (made absolute against the current directory), keyed by the host's executable,
/// its file read at once and its warning, if any, issued. False for an empty path.
bool EnableCache(DescriptorCacheState& cache, const std::wstring& cachePath);
void DisableCache(DescriptorCacheState& cache) noexcept;

}  // namespace zant::detail
