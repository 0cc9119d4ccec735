// The replaced global operator new of the memory tests: counts, and fails the armed allocation.
#include "FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

// One thread arms and runs the code under test; nothing else allocates meanwhile.
bool g_armed = false;
std::size_t g_count = 0;
std::size_t g_failing = 0;

void* Allocate(std::size_t size)
{
    if (g_armed && ++g_count == g_failing) {
        throw std::bad_alloc();
    }
    void* const block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

namespace zant::test {

void ArmAllocationFailure(std::size_t failing) noexcept
{
    g_count = 0;
    g_failing = failing;
    g_armed = true;
}

std::size_t DisarmAllocationFailure() noexcept
{
    g_armed = false;
    return g_count;
}

}  // namespace zant::test

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
