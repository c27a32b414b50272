/*
 * Adapts ICU's memory hooks to the engine's IAllocator, which arrives as the opaque context. Sizes
 * are narrowed to the 32 bits IAllocator takes.
 */
#include "memory/IcuMemoryFunctions.h"

#include <velmor/Interfaces.h>

#include <cstdint>
#include <limits>

namespace allocator {
namespace {

velmor::IAllocator* Allocator(const void* context)
{
    // ICU hands the context over as const void*, so the const is dropped in order to call the
    // allocator.
    return static_cast<velmor::IAllocator*>(const_cast<void*>(context));
}

constexpr bool FitsIn32Bits(size_t size)
{
    return size <= std::numeric_limits<uint32_t>::max();
}

} // namespace

void* IcuAllocate(const void* context, size_t size)
{
    // A missing allocator, or a size above 4 GiB minus one, gives null rather than a truncated
    // request.
    if (!context || !FitsIn32Bits(size))
        return nullptr;
    return Allocator(context)->Allocate(static_cast<uint32_t>(size), velmor::Memory::MT_System);
}

void* IcuReallocate(const void* context, void* pointer, size_t size)
{
    if (!context || !FitsIn32Bits(size))
        return nullptr;
    return Allocator(context)->Reallocate(pointer, static_cast<uint32_t>(size), velmor::Memory::MT_System);
}

void IcuFree(const void* context, void* pointer)
{
    if (context && pointer)
        Allocator(context)->Deallocate(pointer, velmor::Memory::MT_System);
}

} // namespace allocator
