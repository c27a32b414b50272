/*
 * Wraps the engine's allocator and log handler in the rendering library's interfaces, so that a
 * library started by the engine allocates through the host and logs to it. The adapters themselves
 * sit in memory taken from the host allocator: Make builds them with placement new and Unmake
 * tears them down. Every block carries RenderingLibraryMemoryTag. The create function fills both
 * out-pointers or leaves both null, and the destroy function must be given the same allocator.
 */
#include <velmor/RenderingLibraryAdapter.h>

#include <mirzel/Allocator.h>
#include <mirzel/Logging.h>

#include <cstdint>
#include <limits>
#include <new>

namespace velmor {
namespace {

// The engine allocator takes 32-bit sizes, so 4294967296 fails here and the request returns null
// instead of being truncated.
constexpr bool FitsIn32Bits(size_t value)
{
    return value <= std::numeric_limits<uint32_t>::max();
}

class AdaptedAllocator final : public mirzel::IAllocator {
public:
    explicit AdaptedAllocator(velmor::IAllocator& allocator)
        : m_Allocator(allocator)
    {
    }

    void* Allocate(size_t size) override
    {
        return FitsIn32Bits(size) ? m_Allocator.Allocate(static_cast<uint32_t>(size), RenderingLibraryMemoryTag)
                                  : nullptr;
    }
    void* Reallocate(void* pointer, size_t size) override
    {
        // A size that does not fit fails as realloc does: the old block stays.
        return FitsIn32Bits(size)
                   ? m_Allocator.Reallocate(pointer, static_cast<uint32_t>(size), RenderingLibraryMemoryTag)
                   : nullptr;
    }
    void Free(void* pointer) override { m_Allocator.Deallocate(pointer, RenderingLibraryMemoryTag); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        if (!FitsIn32Bits(size) || !FitsIn32Bits(alignment))
            return nullptr;
        return m_Allocator.AlignedAllocate(static_cast<uint32_t>(size), static_cast<uint32_t>(alignment),
                                           RenderingLibraryMemoryTag);
    }
    void FreeAligned(void* pointer) override { m_Allocator.AlignedDeallocate(pointer, RenderingLibraryMemoryTag); }

private:
    velmor::IAllocator& m_Allocator;
};

class AdaptedLogHandler final : public mirzel::Logging::ILogHandler {
public:
    explicit AdaptedLogHandler(Logging::ILogHandler& handler)
        : m_Handler(handler)
    {
    }

    void WriteLog(int severity, const char* text, size_t length) override
    {
        if (!text)
            return;
        // The rendering library counts the terminating zero; the engine's handlers do not.
        m_Handler.WriteLog(static_cast<Logging::Severity>(severity), text, length > 0 ? length - 1 : 0);
    }

private:
    Logging::ILogHandler& m_Handler;
};

template <typename T, typename Argument> T* Make(IAllocator& allocator, Argument& argument)
{
    // Uses aligned allocation so the block honours alignof(T). A failed allocation yields null
    // without constructing anything.
    void* memory = allocator.AlignedAllocate(sizeof(T), alignof(T), RenderingLibraryMemoryTag);
    return memory ? new (memory) T(argument) : nullptr;
}

template <typename T> void Unmake(IAllocator& allocator, T* object)
{
    // Null is ignored, which lets the failure path below pass whichever adapters were actually
    // made.
    if (!object)
        return;
    object->~T();
    allocator.AlignedDeallocate(object, RenderingLibraryMemoryTag);
}

} // namespace

void AdaptRenderingAllocatorAndLoggerFromVelmor(IAllocator* allocator, Logging::ILogHandler* logHandler,
                                                mirzel::IAllocator** adaptedAllocator,
                                                mirzel::Logging::ILogHandler** adaptedLogHandler)
{
    // Outputs are nulled first so each early return leaves them null. A null log handler is not an
    // error: it yields a null adapted handler beside a working allocator.
    if (adaptedAllocator)
        *adaptedAllocator = nullptr;
    if (adaptedLogHandler)
        *adaptedLogHandler = nullptr;
    if (!allocator || !adaptedAllocator || !adaptedLogHandler)
        return;
    AdaptedAllocator* madeAllocator = Make<AdaptedAllocator>(*allocator, *allocator);
    AdaptedLogHandler* madeHandler = logHandler ? Make<AdaptedLogHandler>(*allocator, *logHandler) : nullptr;
    // If either needed adapter could not be made, both are released and the outputs stay null.
    if (!madeAllocator || (logHandler && !madeHandler)) {
        Unmake(*allocator, madeAllocator);
        Unmake(*allocator, madeHandler);
        return;
    }
    *adaptedAllocator = madeAllocator;
    *adaptedLogHandler = madeHandler;
}

void DestroyAdaptedRenderingAllocatorAndLogger(IAllocator* allocator, mirzel::IAllocator* adaptedAllocator,
                                               mirzel::Logging::ILogHandler* adaptedLogHandler)
{
    if (!allocator)
        return;
    // The casts assume these pointers came from AdaptRenderingAllocatorAndLoggerFromVelmor with
    // this allocator.
    Unmake(*allocator, static_cast<AdaptedAllocator*>(adaptedAllocator));
    Unmake(*allocator, static_cast<AdaptedLogHandler*>(adaptedLogHandler));
}

} // namespace velmor
