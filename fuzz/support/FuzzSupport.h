#pragma once

#include <mirzel/Allocator.h>
#include <mirzel/Logging.h>

#include <cstddef>
#include <cstdlib>

// The plain C heap behind the library, so the sanitizers see every block;
// and a log that stays quiet, since bad input is expected to log.
namespace mirzel::fuzzing {

class HeapAllocator final : public IAllocator {
public:
    void* Allocate(size_t size) override { return std::malloc(size); }
    void* Reallocate(void* pointer, size_t size) override { return std::realloc(pointer, size); }
    void Free(void* pointer) override { std::free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void FreeAligned(void* pointer) override { std::free(pointer); }
};

class SilentLog final : public Logging::ILogHandler {
public:
    void WriteLog(int, const char*, size_t) override { }
};

} // namespace mirzel::fuzzing
