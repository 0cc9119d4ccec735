// A replaced global operator new that counts allocations and fails a chosen one.
#pragma once

#include <cstddef>

namespace zant::test {

/// Starts counting the allocations of the whole process (on Windows, of this executable only)
/// and makes the `failing`-th one from now throw std::bad_alloc; 0 fails none.
void ArmAllocationFailure(std::size_t failing) noexcept;

/// Stops counting and failing; the number of allocations asked for since arming.
std::size_t DisarmAllocationFailure() noexcept;

}  // namespace zant::test
