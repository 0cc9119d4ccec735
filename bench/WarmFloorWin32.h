// The warm-start floor on Windows, for the warm-start measurement under Wine.
#pragma once

#include <cstddef>
#include <string>

namespace zant::bench {

/// Walks `root` depth first with FindFirstFileExW, makes for each ".addin" file the status query
/// a descriptor cache needs (a handle for attributes alone, its times, its size, its volume's and
/// its own id) and checks with one attribute query that its module ("m<i>.so" in `modules` for
/// "addin<i>.addin") is a file. Returns the descriptors whose module is there.
std::size_t FloorWalkWithStatus(const std::wstring& root, const std::wstring& modules);

}  // namespace zant::bench
