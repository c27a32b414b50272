/*
 * ITexture11 and IDepthStencil11 attach the D3D11 objects behind the common texture and
 * depth-stencil descriptions, and release those objects in their destructors. RendererDX11 holds
 * one reference for each COM pointer member and releases them all when it is destroyed. Callers
 * reach the D3D11 side of a generic texture through AsTexture11, which returns null for anything
 * else, so each draw checks for null before using it.
 */
#pragma once
// The window renderer on Direct3D 11: the device and swap chain of the
// window, the views' textures, the full-window draws and the scene quads.
// The MirzelCore back end draws on the same device (Device()).
#include "renderers/IRenderer.h"
#include "renderers/scene/SceneMath.h"

#include <d3d11.h>

#include <cstdint>
#include <vector>

namespace dx11b {

class ITexture11 final : public ITexture {
public:
    explicit ITexture11(const RendererTextureDesc& desc)
        : ITexture(desc)
    {
    }
    ~ITexture11() override;

    // Each pointer is owned and released by the destructor, views before the texture.
    ID3D11Texture2D* Texture = nullptr;
    ID3D11ShaderResourceView* ShaderResourceView = nullptr;
    ID3D11RenderTargetView* RenderTargetView = nullptr; // render-target textures only
};

// Null for textures of other renderers and description-only view targets.
inline ITexture11* AsTexture11(ITexture* texture)
{
    // A null input gives null, as does any texture that isn't an ITexture11.
    return dynamic_cast<ITexture11*>(texture);
}

class IDepthStencil11 final : public IDepthStencil {
public:
    explicit IDepthStencil11(const RendererDepthStencilDesc& desc)
        : IDepthStencil(desc)
    {
    }
    ~IDepthStencil11() override;

    // Both are released by the destructor, the view first.
    ID3D11Texture2D* Texture = nullptr;
    ID3D11DepthStencilView* View = nullptr;
};

class RendererDX11 final : public IRenderer {
public:
    RendererDX11() = default;
    ~RendererDX11() override;
    // Copying is deleted because the members are owning COM pointers, and a copy would release
    // each one twice.
    RendererDX11(const RendererDX11&) = delete;
    RendererDX11& operator=(const RendererDX11&) = delete;

    bool Initialize(const RendererInitParams& params) override;
    void Uninitialize() override;
    ITexture* CreateTexture(const RendererTextureDesc& desc, const void* pixels) override;
    // These calls forward to the base class's shared helpers.
    ITexture* CreateEmptyTexture(const RendererTextureDesc& desc) override { return CreateEmptyTextureShared(desc); }
    void DestroyTexture(ITexture* texture) override { DestroyTextureShared(texture); }
    IDepthStencil* CreateDepthStencil(const RendererDepthStencilDesc& desc) override;
    void DestroyDepthStencil(IDepthStencil* depthStencil) override { DestroyDepthStencilShared(depthStencil); }
    void Resize(uint32_t width, uint32_t height) override;
    // BeginFrame, EndFrame and MakeCurrent do nothing on this renderer.
    void BeginFrame(uint32_t) override {}
    void PrepareBackBuffer() override;
    void ClearBackBuffer(const float colour[4]) override;
    void SetRenderTarget(ITexture* texture) override;
    void DrawTexture(ITexture* texture) override;
    void EndFrame() override {}
    void Present() override;
    void SetVSync(bool enabled) override { SetVSyncShared(enabled); }
    void CopyTexture(ITexture* source, ITexture* destination) override;
    bool QueryReserved() override { return false; }
    void ReadTexture(ITexture* texture, std::vector<uint8_t>& pixels) override;
    void MakeCurrent(bool) override {}

    // CreateQuadGeometry must run before DrawQuad, and CreateBlendState before EnableBlending, for
    // either to have an effect.
    void CreateQuadGeometry(const void* vertices60Bytes) override;
    void DrawQuad(ITexture* texture) override;
    void CreateBlendState() override;
    void EnableBlending() override;
    void DisableBlending() override;
    void ClearTexture(ITexture* texture, const float colour[4]) override;
    void InitializeSceneQuads(const char* shaderFolder, mirzel::RendererBackend* backend) override;
    void SetSceneCamera(const SceneCamera& camera) override;
    void SetSceneVectors(const float first[3], const float second[3]) override;
    void BeginSceneDrawing() override;
    void DrawSceneCube(const float position[3], const float scale[3], const float colour[3]) override;
    void DrawSceneQuad(const float matrix[16], uint64_t valueA, uint64_t valueB, void* shaderResourceView) override;

    // These accessors return members without adding a reference, so callers must not Release them.
    ID3D11Device* Device() const { return m_Device; }
    ID3D11DeviceContext* Context() const { return m_Context; }
    // Null after a resize that failed.
    ID3D11RenderTargetView* BackBufferView() const { return m_BackBufferView; }
    // The level the device was created at, somewhere from 11_0 down to 9_3.
    D3D_FEATURE_LEVEL FeatureLevel() const { return m_FeatureLevel; }
    // Which driver type in the fallback order succeeded.
    D3D_DRIVER_TYPE DriverType() const { return m_DriverType; }

private:
    bool CreateDeviceAndSwapChain();
    bool CreateBackBufferViews();
    bool CreateFullWindowShaders();
    void CreateReadBackTextures();
    void DestroyReadBackTextures();
    void SetViewportAndScissor();
    void ReleaseSceneResources();
    // The scene draws need every scene object; false (and nothing drawn) after
    // an InitializeSceneQuads that failed part-way.
    bool SceneReady() const;
    void UploadSceneBlocks();

    // Copied in Initialize; Resize overwrites Width and Height.
    RendererInitParams m_Params;
    IDXGISwapChain* m_SwapChain = nullptr;
    ID3D11Device* m_Device = nullptr;
    // Null unless the device was created with the debug layer.
    ID3D11InfoQueue* m_InfoQueue = nullptr;
    ID3D11DeviceContext* m_Context = nullptr;
    ID3D11RenderTargetView* m_BackBufferView = nullptr;
    ID3D11Texture2D* m_DepthTexture = nullptr;
    ID3D11DepthStencilView* m_DepthView = nullptr;
    ID3D11VertexShader* m_VertexShader = nullptr;
    ID3D11PixelShader* m_PixelShader = nullptr;
    // Used in place of m_PixelShader for textures with pixel format 52.
    ID3D11PixelShader* m_LinearPixelShader = nullptr;
    // Holds the full-window triangle; m_IndexBuffer's three indices serve both it and the quad.
    ID3D11Buffer* m_TriangleBuffer = nullptr;
    ID3D11Buffer* m_IndexBuffer = nullptr;
    ID3D11SamplerState* m_PointSampler = nullptr;
    ID3D11InputLayout* m_InputLayout = nullptr;
    // Bound only by DrawTexture.
    ID3D11BlendState* m_PremultipliedBlend = nullptr;
    ID3D11Buffer* m_QuadBuffer = nullptr;
    // Built by CreateBlendState and bound by EnableBlending.
    ID3D11BlendState* m_UnderBlend = nullptr;
    ID3D11DepthStencilState* m_DepthOff = nullptr;
    // Holds the one float Gamma, padded to 16 bytes, and is read by PShaderLinear.
    ID3D11Buffer* m_GammaBuffer = nullptr;
    // Scene quads.
    ID3D11Buffer* m_CubeBuffer = nullptr;
    ID3D11Buffer* m_SceneVertexConstants = nullptr;
    ID3D11Buffer* m_ScenePixelConstants = nullptr;
    ID3D11VertexShader* m_SceneVertexShader = nullptr;
    ID3D11PixelShader* m_ScenePixelShader = nullptr;
    ID3D11InputLayout* m_SceneInputLayout = nullptr;
    ID3D11RasterizerState* m_SceneRasterizer = nullptr;
    scene::SceneBlocks m_SceneBlocks;

    // Holds this initial value until CreateDeviceAndSwapChain writes the level obtained.
    D3D_FEATURE_LEVEL m_FeatureLevel = D3D_FEATURE_LEVEL_9_1;
    D3D_DRIVER_TYPE m_DriverType = D3D_DRIVER_TYPE_UNKNOWN;
    // Set by SetViewportAndScissor to the window size, and rebound by each clear and by
    // DrawTexture.
    D3D11_VIEWPORT m_Viewport{};
    D3D11_RECT m_Scissor{};
    // These read-back textures are destroyed before each Resize and created again after it.
    ID3D11Texture2D* m_ResolveTexture = nullptr;
    ID3D11Texture2D* m_StagingTexture = nullptr;
};

} // namespace dx11b
