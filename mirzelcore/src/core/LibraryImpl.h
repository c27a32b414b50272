#pragma once

#include "core/LoggingScope.h"
#include "resources/BackendResourceBuffer.h"
#include "resources/TextureManager.h"

#include <mirzel/RendererBackend.h>
#include <mirzel/RendererCaps.h>
#include <mirzel/RenderingLibrary.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class GlyphDrawer;
class GlyphBufferManager;
class FontManager;
class TextAtlasManager;
class ScratchTextureManager;
class PathsManager;
class CommandBufferPool;
class BackendBufferPool;

// The shader types of one pipeline record: the back end's implementation of
// the library's shader type, for the vertex and the pixel stage.
struct ShaderMappingRecord {
    uint32_t VertexShaderType = 0;
    uint32_t PixelShaderType = 0;
};

// The library object. Created and initialised by IRenderingLibrary::Initialize
// on the host's thread; AttachBackend fixes the render thread.
class LibraryImpl final : public IRenderingLibrary {
public:
    LibraryImpl();
    ~LibraryImpl() override;

    // Start-up in its fixed order; false when the font subsystem cannot start.
    bool Initialize(const RenderingLibraryParams& params);

    void AttachBackend(RendererBackend* backend) override;
    void DestroyRenderingResources() override;
    void UnloadTypefaces(const uint32_t* ids, uint32_t count) override;
    void Uninitialize() override;

    static RendererCaps DefaultCaps();

    RendererBackend* GetBackend() const { return m_Backend; }
    FontManager* GetFontManager() const { return m_FontManager; }
    const RendererCaps& Caps() const { return m_Caps; }
    const ShaderMappingRecord* ShaderMapping() const { return m_ShaderMapping; }
    TextAtlasManager* GetTextAtlasManager() const { return m_TextAtlasManager; }
    ScratchTextureManager* GetScratchTextureManager() const { return m_ScratchTextureManager; }
    PathsManager* GetPathsManager() const { return m_PathsManager; }
    GlyphDrawer* GetGlyphDrawer() const { return m_GlyphDrawer; }
    BackendBufferPool* GetBackendBufferPool() const { return m_BackendBufferPool; }
    IFileManipulator* GetFileManipulator() const { return m_FileManipulator; }
    bool ThreadSafeBufferPools() const { return m_ThreadSafeBufferPools; }
    int32_t TraceLevel() const { return m_TraceLevel; }

private:
    void CreateTextManagers(const RenderingLibraryParams& params, bool legacyFontLoading);
    void WarnAboutMissingCapabilities();
    void ApplyShaderMapping();

    LoggingScope m_LoggingScope;
    ProfilerScope m_ProfilerScope;
    GlyphDrawer* m_GlyphDrawer = nullptr;
    GlyphBufferManager* m_GlyphBufferManager = nullptr;
    FontManager* m_FontManager = nullptr;
    TextAtlasManager* m_TextAtlasManager = nullptr;
    ScratchTextureManager* m_ScratchTextureManager = nullptr;
    PathsManager* m_PathsManager = nullptr;
    CommandBufferPool* m_CommandBufferPool = nullptr;
    BackendBufferPool* m_BackendBufferPool = nullptr;
    TextureManager m_TextureManager;
    IFileManipulator* m_FileManipulator = nullptr;
    RendererBackend* m_Backend = nullptr;
    RendererCaps m_Caps = DefaultCaps();
    ShaderMappingRecord m_ShaderMapping[ShaderTypeCount];
    std::mutex m_FrameEndMutex;
    std::mutex m_LibraryMutex;
    std::mutex m_ResourceMutex;
    bool m_ThreadSafeBufferPools = false;
    BackendResourceBuffer m_ResourceBuffer;
    int32_t m_TraceLevel = 1;
};

} // namespace mirzel
