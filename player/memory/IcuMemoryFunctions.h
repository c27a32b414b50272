#pragma once

#include <cstddef>

// The memory functions handed to ICU (u_setMemoryFunctions), with the
// engine's allocator (a velmor::IAllocator) as their context: every ICU
// allocation runs under Memory::MT_System. Sizes past 32 bits give null.
namespace allocator {

void* IcuAllocate(const void* context, size_t size);
void* IcuReallocate(const void* context, void* pointer, size_t size);
void IcuFree(const void* context, void* pointer);

} // namespace allocator
