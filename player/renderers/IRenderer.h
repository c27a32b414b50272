#pragma once

#include <cstdint>
#include <vector>

namespace mirzel {
class RendererBackend;
}

// The player's window renderer: owns the device or GL context of the window,
// hands out the textures the views are rendered into, draws them over the
// window's back buffer and presents. One per window, created by the
// application by renderer kind (2: OpenGL).
//
// Created, initialized and uninitialized on the main thread; with a render
// thread the per-frame operations run there. The renderer takes no locks: its
// user makes sure one thread at a time calls it (for OpenGL, the thread the
// context is current on).

// The argument of Initialize; copied whole into the renderer.
struct RendererInitParams {
    void* Window = nullptr; // opaque native window handle (HWND on Windows)
    uint32_t Width = 0;     // client size in pixels
    uint32_t Height = 0;
    uint32_t SampleCount = 1;
    uint32_t Reserved = 2; // read by no renderer
    bool Windowed = true;
    bool VSync = false;
    uint32_t BackBufferFormat = 0; // 0 RGBA8, 1 RGBA16F (scRGB), 2 RGB10A2 (HDR10); others as 0
    float Gamma = 2.2f;
};

struct RendererTextureDesc {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t SampleCount = 1;
    uint32_t MipCount = 1;
    bool RenderTarget = false;
    bool Preloaded = false; // set by the preloaded-image path; read by no renderer
    uint32_t Format = 0;    // a PixelFormat value
};

struct RendererDepthStencilDesc {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t SampleCount = 1;
};

// A texture of a window renderer. On its own it only holds its description
// (the application's stand-in for a view target without a GPU texture).
class ITexture {
public:
    explicit ITexture(const RendererTextureDesc& desc)
        : Desc(desc)
    {
    }
    virtual ~ITexture() = default;
    ITexture(const ITexture&) = delete;
    ITexture& operator=(const ITexture&) = delete;

    RendererTextureDesc Desc;
};

class IDepthStencil {
public:
    explicit IDepthStencil(const RendererDepthStencilDesc& desc)
        : Width(desc.Width)
        , Height(desc.Height)
        , SampleCount(desc.SampleCount)
    {
    }
    virtual ~IDepthStencil() = default;
    IDepthStencil(const IDepthStencil&) = delete;
    IDepthStencil& operator=(const IDepthStencil&) = delete;

    uint32_t Width;
    uint32_t Height;
    uint32_t SampleCount;
};

// The camera of the scene-quad operations (drawn by the Direct3D 11 renderer
// only). Flat: the window's pixels, scaled by 1/width and 1/height; else a
// look-at from eye to target under the stored perspective.
struct SceneCamera {
    float Eye[3] = {0.0f, 0.0f, 0.0f};
    float Target[3] = {0.0f, 0.0f, 0.0f};
    bool Flat = false;
    float Width = 0.0f;
    float Height = 0.0f;
};

// Slots in order: 1 to 20 have no default (4, 5, 7 and 16 have shared bodies
// an implementation forwards to), 21 to 33 default to doing nothing.
class IRenderer {
public:
    virtual ~IRenderer() = default;

    virtual bool Initialize(const RendererInitParams& params) = 0; // 1
    virtual void Uninitialize() = 0;                               // 2
    // Null on failure. `pixels` (borrowed) hold every level in order, or null.
    virtual ITexture* CreateTexture(const RendererTextureDesc& desc, const void* pixels) = 0; // 3
    virtual ITexture* CreateEmptyTexture(const RendererTextureDesc& desc) = 0;                // 4
    // Null is ignored.
    virtual void DestroyTexture(ITexture* texture) = 0;                                  // 5
    virtual IDepthStencil* CreateDepthStencil(const RendererDepthStencilDesc& desc) = 0; // 6
    virtual void DestroyDepthStencil(IDepthStencil* depthStencil) = 0;                   // 7
    virtual void Resize(uint32_t width, uint32_t height) = 0;                            // 8
    virtual void BeginFrame(uint32_t frameNumber) = 0;                                   // 9
    virtual void PrepareBackBuffer() = 0;                                                // 10
    virtual void ClearBackBuffer(const float colour[4]) = 0;                             // 11
    virtual void SetRenderTarget(ITexture* texture) = 0;                                 // 12
    // Blends the texture over the whole target with premultiplied alpha.
    virtual void DrawTexture(ITexture* texture) = 0;                       // 13
    virtual void EndFrame() = 0;                                           // 14
    virtual void Present() = 0;                                            // 15
    virtual void SetVSync(bool enabled) = 0;                               // 16
    virtual void CopyTexture(ITexture* source, ITexture* destination) = 0; // 17
    virtual bool QueryReserved() = 0;                                      // 18
    // Width × height × 4 bytes, rows packed, RGBA8.
    virtual void ReadTexture(ITexture* texture, std::vector<uint8_t>& pixels) = 0; // 19
    virtual void MakeCurrent(bool current) = 0;                                    // 20

    // Three vertices {float3 position, float2 uv}: 60 bytes.
    virtual void CreateQuadGeometry(const void* /*vertices60Bytes*/) { }                                      // 21
    virtual void DrawQuad(ITexture* /*texture*/) { }                                                          // 22
    virtual void CreateBlendState() { }                                                                       // 23
    virtual void EnableBlending() { }                                                                         // 24
    virtual void DisableBlending() { }                                                                        // 25
    virtual void SetScaleFactor(float /*scale*/) { }                                                          // 26
    virtual void ClearTexture(ITexture* /*texture*/, const float /*colour*/[4]) { }                           // 27
    virtual void InitializeSceneQuads(const char* /*shaderFolder*/, mirzel::RendererBackend* /*backend*/) { } // 28
    virtual void SetSceneCamera(const SceneCamera& /*camera*/) { }                                            // 29
    virtual void SetSceneVectors(const float /*first*/[3], const float /*second*/[3]) { }                     // 30
    virtual void BeginSceneDrawing() { }                                                                      // 31
    virtual void DrawSceneCube(const float /*position*/[3], const float /*scale*/[3], const float /*colour*/[3]) {
    } // 32
    virtual void DrawSceneQuad(const float /*matrix*/[16], uint64_t /*valueA*/, uint64_t /*valueB*/,
                               void* /*shaderResourceView*/)
    {
    } // 33

    bool VSyncRequested() const { return m_VSync; }

protected:
    IRenderer() = default;

    // The shared bodies.
    ITexture* CreateEmptyTextureShared(const RendererTextureDesc& desc) { return CreateTexture(desc, nullptr); }
    static void DestroyTextureShared(ITexture* texture) { delete texture; }
    static void DestroyDepthStencilShared(IDepthStencil* depthStencil) { delete depthStencil; }
    void SetVSyncShared(bool enabled) { m_VSync = enabled; }

    bool m_VSync = false;
};
