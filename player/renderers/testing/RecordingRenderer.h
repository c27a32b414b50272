#pragma once

#include "renderers/IRenderer.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace renderers::testing {

// A texture of the recording renderer: its number says which creation made it
// (1 for the first).
class RecordingTexture final : public ITexture {
public:
    RecordingTexture(const RendererTextureDesc& desc, uint32_t number)
        : ITexture(desc)
        , Number(number)
    {
    }
    const uint32_t Number;
};

// One DrawSceneQuad as it arrived, with the texture last made the target.
struct RecordedSceneQuad {
    std::array<float, 16> Matrix;
    uint64_t ValueA;
    uint64_t ValueB;
    void* ShaderResourceView;
    std::string Target;
};

// An IRenderer that draws nothing and writes one line per call, e.g.
// "ClearBackBuffer 0.5 0.125 0.3 1", "DrawTexture #2", "BeginFrame 3".
// Textures are named "#n" by creation order, "#0" for null, "#?" for textures
// of other renderers. Any thread; Calls() is a copy.
class RecordingRenderer final : public IRenderer {
public:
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
    void EndFrame() override;
    void Present() override;
    void SetVSync(bool enabled) override;
    void CopyTexture(ITexture* source, ITexture* destination) override;
    bool QueryReserved() override;
    void ReadTexture(ITexture* texture, std::vector<uint8_t>& pixels) override;
    void MakeCurrent(bool current) override;
    void SetScaleFactor(float scale) override;
    void ClearTexture(ITexture* texture, const float colour[4]) override;
    void InitializeSceneQuads(const char* shaderFolder, mirzel::RendererBackend* backend) override;
    void SetSceneCamera(const SceneCamera& camera) override;
    void SetSceneVectors(const float first[3], const float second[3]) override;
    void BeginSceneDrawing() override;
    void DrawSceneCube(const float position[3], const float scale[3], const float colour[3]) override;
    void DrawSceneQuad(const float matrix[16], uint64_t valueA, uint64_t valueB, void* shaderResourceView) override;

    std::vector<std::string> Calls() const;
    // Calls that start with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
    void ClearCalls();
    std::vector<RecordedSceneQuad> SceneQuads() const;
    int LiveTextures() const;
    RendererInitParams InitParams() const;
    // The next Initialize answers `result`.
    void SetInitializeResult(bool result);

    static std::string Name(const ITexture* texture);

private:
    void Record(std::string call);

    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::vector<RecordedSceneQuad> m_SceneQuads;
    std::string m_Target = "#0";
    RendererInitParams m_Params;
    uint32_t m_NextTexture = 1;
    int m_LiveTextures = 0;
    bool m_InitializeResult = true;
};

} // namespace renderers::testing
