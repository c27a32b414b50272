#pragma once

#include <sondrel/Sondrel.h>

#include <pyq/DynArrayVector.h>

#include <cstddef>
#include <new>
#include <utility>

namespace sondrel {

// The engine's functions, stored once by InitializeAllocatorAndLogger and read
// by every object of the plug-in.
struct HostFunctions {
    SondrelMallocFunc Malloc = nullptr;
    SondrelReallocFunc Realloc = nullptr;
    SondrelFreeFunc Free = nullptr;
    SondrelLogFunc Log = nullptr;
    SondrelCreateTaskFunc CreateTask = nullptr;
};

const HostFunctions& Host();
void SetHostFunctions(const HostFunctions& functions);
// True once all five functions are set: the factories make nothing before.
bool HostReady();

// Allocation through the host; null on failure (or before the host is set).
void* HostAllocate(size_t size);
// Reallocation through the host, for the Vorbis, Ogg and MPEG audio libraries alone.
void* HostReallocate(void* block, size_t size);
void HostFree(void* block);

// Writes a line through the host's log function (when set).
void HostLog(const char* line);
// printf-style line of at most 254 characters.
void HostLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// pyq memory source over the host functions. Blocks come from mallocFunc, whose
// alignment is the C heap's: larger alignments are refused.
struct HostMemory {
    static constexpr bool FreesMemory = true;
    static void* Allocate(size_t size, size_t alignment);
    static void Free(void* block, size_t alignment);
};

template <class T> using HostArray = pyq::dyn_array_vector<T, HostMemory>;

// Constructs a T in host memory; null when the allocation fails.
template <class T, class... Args> T* HostNew(Args&&... args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void* block = HostAllocate(sizeof(T));
    if (!block)
        return nullptr;
    return ::new (block) T(std::forward<Args>(args)...);
}

template <class T> void HostDelete(T* object)
{
    if (!object)
        return;
    object->~T();
    HostFree(object);
}

// Owning pointer to a HostNew object.
template <class T> struct HostDeleter {
    void operator()(T* object) const { HostDelete(object); }
};

} // namespace sondrel
