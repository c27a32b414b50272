#pragma once

#include "d3d11/Dx11Backend.h"
#include "d3d11/win32/Dx11DeviceWin32.h"

#include "support/GLTestHarness.h"

#include <d3d11.h>

namespace mirzel::testing {

// Drives a Dx11Backend on a real device (wine's under wine) with the same
// hand-built streams, ids and helpers as GLBackendTest, so that one test body
// draws on either back end against the same CPU reference.
// The stencil stages (9, 13, 30) only discard here, where OpenGL's write
// zeros: a frame with one marks the kept pixels in a stencil and then clears
// them to transparent black, which is what OpenGL's leaves in the target.
class Dx11DeviceBackendTest : public ::testing::Test {
protected:
    static constexpr uint32_t Width = 16;
    static constexpr uint32_t Height = 16;
    static constexpr uint32_t TargetId = 1;
    static constexpr uint32_t VertexBufferId = 100;
    static constexpr uint32_t IndexBufferId = 101;
    static constexpr uint32_t VertexConstantsId = 200;
    static constexpr uint32_t PixelConstantsId = 201;
    static constexpr uint32_t PointSamplerId = 400;
    static constexpr uint32_t LinearSamplerId = 401;
    static constexpr uint32_t RepeatSamplerId = 402;
    static constexpr uint32_t VertexRegisters = 512;
    static constexpr uint32_t PixelRegisters = 2048;
    static constexpr uint32_t KeptStencilId = 95;
    static constexpr uint32_t KeptPipelineId = 395;

    static ID3D11Device* SharedDevice();
    void SetUp() override;
    void TearDown() override;

    static PipelineStateDesc Desc(uint32_t shaderType);
    uint32_t Pipeline(uint32_t shaderType);
    void CreateTarget(uint32_t id, uint32_t width, uint32_t height, PixelFormat format = PixelFormat::RGBA8,
                      uint32_t samples = 1);
    void CreateTexture(uint32_t id, uint32_t width, uint32_t height, PixelFormat format, const void* texels,
                       uint32_t size);
    std::vector<Float4> VertexConstants(uint32_t width = Width, uint32_t height = Height) const;
    std::vector<uint8_t> Draw(uint32_t shaderType, uint8_t subType, const std::vector<Quad>& quads,
                              const std::vector<Float4>& pixelConstants, const std::vector<uint32_t>& textures = {},
                              uint32_t sampler = PointSamplerId, const float (&clear)[4] = {0, 0, 0, 0});
    void UploadQuads(const std::vector<Quad>& quads, uint8_t subType, uint32_t pixelOffset = 0);
    void BeginFrame(RenderingStream& stream, uint32_t pipeline, uint32_t target = TargetId, uint32_t width = Width,
                    uint32_t height = Height);
    // Direct3D updates whole constant buffers: the blocks are padded to
    // their buffers' sizes.
    void Run(const RenderingStream& stream, std::vector<Float4> vertexConstants, std::vector<Float4> pixelConstants);
    void ClearKeptPixels();
    // A host's RGBA8 render target (its render-target view) for the
    // library's user target; released at the end of the test.
    void* MakeUserTarget(uint32_t width, uint32_t height);
    std::vector<uint8_t> ReadTarget(uint32_t id = TargetId, uint32_t width = Width, uint32_t height = Height);

    template <typename Expected>
    void ExpectPixels(const std::vector<uint8_t>& pixels, Expected expected, float tolerance = 1.0f / 255.0f + 1e-4f,
                      uint32_t width = Width, uint32_t height = Height)
    {
        int reported = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const Float4 want = expected(float(x) + 0.5f, float(y) + 0.5f);
                const uint8_t* got = &pixels[(y * width + x) * 4];
                const float wanted[4] = {want.x, want.y, want.z, want.w};
                for (int c = 0; c < 4; ++c) {
                    const float value = std::clamp(wanted[c], 0.0f, 1.0f);
                    if (std::fabs(got[c] / 255.0f - value) > tolerance && reported++ < 8)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": got " << int(got[c])
                                      << ", want " << value * 255.0f;
                }
            }
        }
    }

    std::vector<Float4> m_ExtraVertexConstants;
    // Set by BeginFrame for a stencil stage; Run then clears the kept pixels.
    bool m_MarkKept = false;

    LibraryAllocatorScope m_Library;
    BackendLogRecorder m_Log;
    ID3D11Device* m_D3D = nullptr;
    std::unique_ptr<dx11::Dx11DeviceWin32> m_Device;
    std::unique_ptr<Dx11Backend> m_Backend;
    std::vector<IUnknown*> m_UserTargets;
    // Every ReadTarget once started.
    RecordedReadBacks m_ReadBacks;
};

} // namespace mirzel::testing
