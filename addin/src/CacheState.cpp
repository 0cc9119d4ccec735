// Switching the manager's descriptor cache on and off.
#include "CacheState.h"

#include "ManagerState.h"
#include "zant/addin/internal/ExecutableDirectory.h"
#include "zant/os/OsLayer.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace zant::detail {

bool EnableCache(DescriptorCacheState& cache, const std::wstring& cachePath)
{
    if (cachePath.empty()) {
        return false;
    }
    try {
        // Absolute now, so that a host that changes its current directory later still finds it.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(os::ToNativePath(cachePath), error);
        const std::wstring path = error ? cachePath : os::FromNativePath(absolute);
        auto session = std::make_shared<DescriptorCache>(path, GetHostExecutable());
        LoadDescriptorCache(*session);
        cache.session = std::move(session);
    } catch (const std::bad_alloc&) {
        return false;  // nothing changed: the cache stays as it was, on or off
    }
    cache.enabled = true;
    return true;
}

void DisableCache(DescriptorCacheState& cache) noexcept
{
    cache.enabled = false;
    cache.session.reset();
}

DescriptorCacheCounts ManagerDescriptorCacheCounts()
{
    const DescriptorCacheState& cache = ManagerState::Instance().descriptorCache;
    return cache.enabled ? cache.session->Counts() : DescriptorCacheCounts();
}

}  // namespace zant::detail
