// The loader clock: dlopen and dlclose defined in the executable, so that every caller in the
// process (the manager's libraries, the peers, the floors) reaches them first; each times the
// system's own call, found with RTLD_NEXT through the bare loader.
#include "LoaderClock.h"

#include "BareLoader.h"

#include <chrono>

namespace zant::bench {
namespace {

double loaderSeconds = 0;  // one thread: the benchmarks load from the main thread only

template <typename Call>
auto Clocked(Call&& call)
{
    const auto start = std::chrono::steady_clock::now();
    auto result = call();
    loaderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace

double LoaderSeconds() noexcept
{
    return loaderSeconds;
}

}  // namespace zant::bench

// The system's declarations (in <dlfcn.h>, which only the bare loader includes) say the same.
extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) noexcept
{
    using Open = void* (*)(const char*, int);
    static const auto system = reinterpret_cast<Open>(zant::bench::FindNextSymbolAlone("dlopen"));
    return zant::bench::Clocked([&] { return system(file, mode); });
}

extern "C" __attribute__((visibility("default"))) int dlclose(void* module) noexcept
{
    using Close = int (*)(void*);
    static const auto system = reinterpret_cast<Close>(zant::bench::FindNextSymbolAlone("dlclose"));
    return zant::bench::Clocked([&] { return system(module); });
}
