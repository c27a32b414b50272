#include "core/LibraryAllocation.h"
#include "core/LibrarySettings.h"

#include <mirzel/RenderingLibrary.h>

#include <atomic>

namespace mirzel::Library {
namespace {

// Images and surfaces draw their ids from one counter.
std::atomic<uint32_t> g_NextImageName{0};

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

Image GetImageName()
{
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
