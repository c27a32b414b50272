#pragma once

#include <mirzel/Allocator.h>

#include <cstddef>
#include <new>
#include <utility>

namespace mirzel {

// The host allocator installed by IRenderingLibrary::Initialize; null outside
// the library's lifetime.
IAllocator* GetLibraryAllocator();
void SetLibraryAllocator(IAllocator* allocator);

// Writes "<entryPoint> called while the library is not initialized!" to the
// standard error stream: outside the library's lifetime there is no logger.
void ReportLibraryNotInitialized(const char* entryPoint);

void* LibraryAllocate(size_t size, size_t alignment);
void LibraryFree(void* pointer, size_t alignment);

// Constructs a T in memory from the library allocator. Null when there is no
// allocator or it fails; the object is then not constructed.
template <class T, class... Args>
T* LibraryNew(Args&&... args)
{
    void* memory = LibraryAllocate(sizeof(T), alignof(T));
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void LibraryDelete(T* object)
{
    if (!object)
        return;
    object->~T();
    LibraryFree(object, alignof(T));
}

} // namespace mirzel
