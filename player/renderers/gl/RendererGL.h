#pragma once

#include "renderers/IRenderer.h"
#include "renderers/gl/GLWindowContext.h"

#include <memory>

namespace mirzel {
struct GLFunctions;
}

namespace openglb {

// The OpenGL window renderer: one GL context on the window (through its
// window-context seam), the entry points loaded into the process-wide table
// the OpenGL back end shares, one program that draws a texture over the
// whole target, and the buffer swap. The same context serves the back end on
// the render thread; every call runs on the thread it is current on.
class RendererGL final : public IRenderer {
public:
    // The platform's window context.
    RendererGL();
    explicit RendererGL(std::unique_ptr<GLWindowContext> context);
    // Deletes the object only: GL objects go with Uninitialize.
    ~RendererGL() override;

    bool Initialize(const RendererInitParams& params) override;
    void Uninitialize() override;
    ITexture* CreateTexture(const RendererTextureDesc& desc, const void* pixels) override;
    ITexture* CreateEmptyTexture(const RendererTextureDesc& desc) override;
    void DestroyTexture(ITexture* texture) override;
    IDepthStencil* CreateDepthStencil(const RendererDepthStencilDesc& desc) override;
    void DestroyDepthStencil(IDepthStencil* depthStencil) override;
    void Resize(uint32_t width, uint32_t height) override;
    void BeginFrame(uint32_t frameNumber) override;
    void PrepareBackBuffer() override;
    void ClearBackBuffer(const float colour[4]) override;
    void SetRenderTarget(ITexture* texture) override;
    void DrawTexture(ITexture* texture) override;
    void EndFrame() override { }
    void Present() override;
    void SetVSync(bool enabled) override;
    void CopyTexture(ITexture* source, ITexture* destination) override;
    bool QueryReserved() override { return false; }
    void ReadTexture(ITexture* texture, std::vector<uint8_t>& pixels) override;
    void MakeCurrent(bool current) override;
    void CreateQuadGeometry(const void* vertices60Bytes) override;
    void DrawQuad(ITexture* texture) override;
    void EnableBlending() override;
    void DisableBlending() override;

    // What the OpenGL back end loads its entry points with.
    mirzel::GLProcResolver Resolver() const { return m_Context->Resolver(); }
    // Tests: the next Initialize compiles this fragment text instead of the
    // renderer's own (null: its own again).
    static void SetFragmentShaderForTesting(const char* text);

    // Whether Initialize found a swap-interval control.
    bool SwapIntervalSet() const { return m_SwapIntervalSet; }

private:
    const mirzel::GLFunctions& GL() const;
    void BuildProgram();
    void CreateWindowTriangle();
    void BindWindowFramebuffer();
    // `transfer`: whether the window's colour transfer applies (view and
    // background draws) or the texel goes out as it is (plug-in quads).
    void DrawTriangleWith(uint32_t vertexArray, ITexture* texture, bool transfer);

    std::unique_ptr<GLWindowContext> m_Context;
    RendererInitParams m_Params;
    bool m_Initialized = false;
    bool m_SwapIntervalSet = false;
    uint32_t m_Program = 0;
    uint32_t m_TriangleBuffer = 0;
    uint32_t m_TriangleVertexArray = 0;
    int32_t m_SamplerLocation = -1;
    int32_t m_InverseGammaLocation = -1;
    int32_t m_EncodeSrgbLocation = -1;
    uint32_t m_QuadBuffer = 0;
    uint32_t m_QuadVertexArray = 0;
};

} // namespace openglb
