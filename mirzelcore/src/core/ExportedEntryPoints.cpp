/*
 * Public entry points that create command buffers, hand out image and surface ids, free buffers
 * the library returned, and switch debug names on or off. The entry points that create or free
 * buffers first check that the library allocator is set. When it is not, they report their own
 * name and do nothing else.
 */
#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "recording/CommandBufferImpl.h"

#include <mirzel/RenderingLibrary.h>

#include <atomic>

namespace mirzel::Library {
namespace {

// Images and surfaces draw their ids from one counter.
std::atomic<uint32_t> g_NextImageName{0};

// Frees the pointer through the library allocator. Without an allocator the pointer is not freed,
// and the report names the calling entry point.
void FreeHandedOutBuffer(void* pointer, const char* entryPoint)
{
    IAllocator* allocator = GetLibraryAllocator();
    if (!allocator) {
        ReportLibraryNotInitialized(entryPoint);
        return;
    }
    allocator->Free(pointer);
}

} // namespace

CommandBuffer* CreateBuffer(uint64_t streamCapacity, uint64_t secondCapacity, CommandBuffer::InitOptions options)
{
    if (!GetLibraryAllocator()) {
        ReportLibraryNotInitialized("mirzel::Library::CreateBuffer");
        return nullptr;
    }
    // The -1 stands in the place where CreateBufferForImage passes the target image id.
    return NewCommandBuffer(streamCapacity, nullptr, nullptr, LibraryCommandBufferSettings(options), secondCapacity,
                            -1);
}

CommandBuffer* CreateBufferForImage(Image image, uint64_t streamCapacity, uint64_t secondCapacity,
                                    CommandBuffer::InitOptions options)
{
    if (!GetLibraryAllocator()) {
        ReportLibraryNotInitialized("mirzel::Library::CreateBufferForImage");
        return nullptr;
    }
    // An invalid id returns nullptr after an assert log, before any buffer is made.
    if (image.Id == InvalidImageId) {
        Logging::LibraryLogger::LogAssert("Couldn't obtain command buffer for invalid surface!");
        return nullptr;
    }
    return NewCommandBuffer(streamCapacity, nullptr, nullptr, LibraryCommandBufferSettings(options), secondCapacity,
                            static_cast<int32_t>(image.Id));
}

CommandBuffer* CreateBufferForSurface(Surface surface, uint64_t streamCapacity, uint64_t secondCapacity,
                                      CommandBuffer::InitOptions options)
{
    // Surfaces share the image id space, so a surface id is passed on unchanged as an image id.
    return CreateBufferForImage(Image{surface.Id}, streamCapacity, secondCapacity, options);
}

Image GetImageName()
{
    // Relaxed ordering is enough because only the uniqueness of each returned value matters. The
    // first name handed out is 0, and the counter wraps after 2^32 calls.
    return Image{g_NextImageName.fetch_add(1, std::memory_order_relaxed)};
}

Surface GetSurfaceName()
{
    return Surface{g_NextImageName.fetch_add(1, std::memory_order_relaxed)};
}

void FreeDecodedImage(void* pixels)
{
    FreeHandedOutBuffer(pixels, "mirzel::Library::FreeDecodedImage");
}

void FreeEncodedImage(void* bytes)
{
    FreeHandedOutBuffer(bytes, "mirzel::Library::FreeEncodedImage");
}

void EnableDebugNames(bool enabled)
{
    DebugNamesEnabled().store(enabled, std::memory_order_relaxed);
}

} // namespace mirzel::Library
