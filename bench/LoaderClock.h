// The loader clock: the time spent inside dlopen and dlclose, by whichever code calls them.
#pragma once

namespace zant::bench {

/// Elapsed seconds spent inside dlopen and dlclose so far in this process: counted only in the
/// program built with LoaderClock.cpp (LoaderShareBench), 0 in every other.
double LoaderSeconds() noexcept;

}  // namespace zant::bench
