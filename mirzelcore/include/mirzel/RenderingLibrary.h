#pragma once

#include <mirzel/Allocator.h>
#include <mirzel/CommandBuffer.h>
#include <mirzel/Export.h>
#include <mirzel/FileAccess.h>
#include <mirzel/ImageNames.h>
#include <mirzel/Logging.h>
#include <mirzel/Tracing.h>

#include <cstdint>

namespace mirzel {

class RendererBackend;

// Start-up record of the library, read only during IRenderingLibrary::Initialize.
// The host keeps ownership of every object it points to.
struct RenderingLibraryParams {
    uint8_t SkipRenderThreadChecks = 0;
    uint8_t DebugNames = 0;
    uint8_t ThreadSafeBufferPools = 0;
    float PathsFactor = 2.5f;
    uint32_t TextAtlasWidth = 0;  // 0: the atlas default (1024)
    uint32_t TextAtlasHeight = 0; // 0: the atlas default (1024)
    uint8_t GlyphFeatureSwitch = 0;
    uint8_t UsePathAtlas = 0;
    uint32_t PathAtlasSize = 0;
    uint32_t PathAtlasCellSize = 0;
    uint64_t Reserved0 = 0;
    IAllocator* Allocator = nullptr; // mandatory
    ITracer* Tracer = nullptr;
    uint64_t Reserved1 = 0;
    int32_t LogLevel = Logging::Info;
    // Null: the library writes its own log file, "mirzel_default.log".
    Logging::ILogHandler* LogHandler = nullptr;
    IProfileMarkersTracer* ProfileMarkersTracer = nullptr;
    IFileManipulator* FileManipulator = nullptr;
    // Blank-separated "--" switches; null means none.
    const char* Options = nullptr;
};

// The library object. Created by Initialize on one thread; AttachBackend makes
// the calling thread the render thread; Uninitialize frees the object.
class MIRZEL_API IRenderingLibrary {
public:
    IRenderingLibrary();
    IRenderingLibrary(const IRenderingLibrary&);
    IRenderingLibrary& operator=(const IRenderingLibrary&);

    // Returns the library object, or null when start-up fails.
    static IRenderingLibrary* Initialize(const RenderingLibraryParams& params);

    // Call once, on the thread that will render, before any frame executes.
    virtual void AttachBackend(RendererBackend* backend) = 0;
    // Render thread only: releases every GPU resource through the back end.
    virtual void DestroyRenderingResources() = 0;
    // Unknown ids are reported one by one; the others are still unloaded.
    virtual void UnloadTypefaces(const uint32_t* ids, uint32_t count) = 0;
    // Frees everything, the object included.
    virtual void Uninitialize() = 0;
    // 64 lowercase hexadecimal digits that identify the build.
    virtual const char* GetBuildHash() = 0;

    // Budgets of the cache of released render textures. Lowering a maximum
    // below its soft limit lowers the soft limit too.
    virtual void GetTextureCacheCount(uint32_t* count, uint32_t* maximum) = 0;
    virtual void GetTextureCacheSize(uint32_t* bytes, uint32_t* maximum) = 0;
    virtual void SetTextureCacheMaxCount(uint32_t maximum) = 0;
    virtual void SetTextureCacheMaxSize(uint32_t maximum) = 0;
    virtual void ClearTextureCache() = 0;

    // Budgets of the three scratch texture pools (two colour, one depth-stencil).
    virtual void GetScratchPool0Size(uint32_t* bytes, uint32_t* maximum) = 0;
    virtual void SetScratchPool0MaxSize(uint32_t maximum) = 0;
    virtual void GetScratchPool0Count(uint32_t* count, uint32_t* maximum) = 0;
    virtual void SetScratchPool0MaxCount(uint32_t maximum) = 0;
    virtual void GetScratchPool1Size(uint32_t* bytes, uint32_t* maximum) = 0;
    virtual void SetScratchPool1MaxSize(uint32_t maximum) = 0;
    virtual void GetScratchPool1Count(uint32_t* count, uint32_t* maximum) = 0;
    virtual void SetScratchPool1MaxCount(uint32_t maximum) = 0;
    virtual void GetScratchPool2Size(uint32_t* bytes, uint32_t* maximum) = 0;
    virtual void SetScratchPool2MaxSize(uint32_t maximum) = 0;
    virtual void GetScratchPool2Count(uint32_t* count, uint32_t* maximum) = 0;
    virtual void SetScratchPool2MaxCount(uint32_t maximum) = 0;

    // Budgets of the pooled command buffers and per-frame execution contexts.
    // Both start at 0: nothing is pooled until the host sets a budget.
    virtual void GetCommandBufferPoolSize(uint32_t* bytes, uint32_t* maximum) = 0;
    virtual void SetCommandBufferPoolMaxSize(uint32_t maximum) = 0;
    virtual void GetCommandBufferPoolCount(uint32_t* count, uint32_t* maximum) = 0;
    virtual void SetCommandBufferPoolMaxCount(uint32_t maximum) = 0;
    virtual void GetBackendBufferPoolSize(uint32_t* bytes, uint32_t* maximum) = 0;
    virtual void SetBackendBufferPoolMaxSize(uint32_t maximum) = 0;
    virtual void GetBackendBufferPoolCount(uint32_t* count, uint32_t* maximum) = 0;
    virtual void SetBackendBufferPoolMaxCount(uint32_t maximum) = 0;

    virtual void ClearScratchPool0() = 0;
    virtual void ClearScratchPool1() = 0;
    virtual void ClearScratchPool2() = 0;
    virtual void ClearCommandBufferPool() = 0;
    virtual void ClearBackendBufferPool() = 0;
    // Render thread only: the atlas textures go with the next frame's
    // resource commands.
    virtual void ClearTextAtlases() = 0;
    // Render thread only: the atlas textures are released at once.
    virtual void ClearTextAtlasesImmediate() = 0;

    // Kinds: 0 retired; 1 thread-safe buffer pools := *(uint8_t*)data;
    // 2 tracer := (ITracer*)data; 3 processing callback := data; 4 its user
    // pointer := data; 5 colour mode := 1 when *(int32_t*)data is 1, else 0.
    // Always returns 0.
    virtual int32_t ReservedMethod(int32_t kind, void* data) = 0;
    virtual void EnableTracing() = 0;
    virtual void DisableTracing() = 0;

    virtual ~IRenderingLibrary();
};

namespace Library {

// The command-buffer entry points and the two Free calls are valid only
// between IRenderingLibrary::Initialize and Uninitialize.
MIRZEL_API CommandBuffer* CreateBuffer(uint64_t streamCapacity, uint64_t secondCapacity,
                                       CommandBuffer::InitOptions options);
MIRZEL_API CommandBuffer* CreateBufferForImage(Image image, uint64_t streamCapacity, uint64_t secondCapacity,
                                               CommandBuffer::InitOptions options);
MIRZEL_API CommandBuffer* CreateBufferForSurface(Surface surface, uint64_t streamCapacity, uint64_t secondCapacity,
                                                 CommandBuffer::InitOptions options);

// Images and surfaces share one counter; safe from any thread at any time.
MIRZEL_API Image GetImageName();
MIRZEL_API Surface GetSurfaceName();

MIRZEL_API void FreeDecodedImage(void* pixels);
MIRZEL_API void FreeEncodedImage(void* bytes);

MIRZEL_API void EnableDebugNames(bool enabled);

} // namespace Library
} // namespace mirzel
