#pragma once

#include "gl/OpenGLBackend.h"
#include "gl/platform/HeadlessGLContext.h"
#include "shading/ShadingReference.h"

#include "support/BackendTestSupport.h"
#include "support/RecordedReadBacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace mirzel::testing {

using shading::Float4;

// One vertex of the standard layout (vertex type 0, 32 bytes).
struct StandardVertex {
    float Position[3];
    shading::VertexBytes Bytes;
    float Additional[4];
};
static_assert(sizeof(StandardVertex) == 32);

// A rectangle drawn as two triangles; every vertex attribute is an affine
// function of the position, so each pixel's interpolated value is that
// function at the pixel centre.
struct Quad {
    Quad(float left, float top, float right, float bottom, Float4 base = {}, Float4 dx = {}, Float4 dy = {})
        : Left(left)
        , Top(top)
        , Right(right)
        , Bottom(bottom)
        , Base(base)
        , DX(dx)
        , DY(dy)
    {
    }
    float Left, Top, Right, Bottom;
    float Z = 0.0f;
    // additional = Base + DX * x + DY * y
    Float4 Base, DX, DY;

    Float4 AdditionalAt(float x, float y) const { return Base + DX * x + DY * y; }
};

// Drives an OpenGLBackend on a real, headless GL context (EGL surfaceless on
// Linux, WGL on Windows) with hand-built streams: a render target of Width x
// Height RGBA8, one vertex and one pixel constant buffer, standard quads.
class GLBackendTest : public ::testing::Test {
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

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    const GLFunctions& GL() const { return s_Loader->Functions(); }
    GLenum Error() const { return GL().glGetError(); }

    static PipelineStateDesc Desc(uint32_t shaderType);
    // A pipeline for the shader type with blending off (id 300 + type).
    uint32_t Pipeline(uint32_t shaderType);
    void CreateTarget(uint32_t id, uint32_t width, uint32_t height, PixelFormat format = PixelFormat::RGBA8,
                      uint32_t samples = 1);
    void CreateTexture(uint32_t id, uint32_t width, uint32_t height, PixelFormat format, const void* texels,
                       uint32_t size);

    // The vertex constants map pixel positions onto the target.
    std::vector<Float4> VertexConstants(uint32_t width = Width, uint32_t height = Height) const;

    // Clears the target to `clear`, draws `quads` with `shaderType` and the
    // sub-type, the pixel constants (draw registers at 0 and 1) and the
    // textures bound to slots 0 to 4, then reads the target back.
    std::vector<uint8_t> Draw(uint32_t shaderType, uint8_t subType, const std::vector<Quad>& quads,
                              const std::vector<Float4>& pixelConstants, const std::vector<uint32_t>& textures = {},
                              uint32_t sampler = PointSamplerId, const float (&clear)[4] = { 0, 0, 0, 0 });
    // Writes the quads into the vertex and index buffers.
    void UploadQuads(const std::vector<Quad>& quads, uint8_t subType, uint32_t pixelOffset = 0);
    // Begins a frame: render target, viewport, pipeline, constants.
    void BeginFrame(RenderingStream& stream, uint32_t pipeline, uint32_t target = TargetId, uint32_t width = Width,
                    uint32_t height = Height);
    void Run(const RenderingStream& stream, const std::vector<Float4>& vertexConstants,
             const std::vector<Float4>& pixelConstants);
    std::vector<uint8_t> ReadTarget(uint32_t id = TargetId, uint32_t width = Width, uint32_t height = Height);
    // A host's RGBA8 render target (a texture name) for the library's user
    // target; deleted at the end of the test.
    void* MakeUserTarget(uint32_t width, uint32_t height);

    // Compares an RGBA8 image with `expected` at every pixel centre within
    // `tolerance` (in 0..1 units); reports the first few mismatches.
    template <typename Expected>
    void ExpectPixels(const std::vector<uint8_t>& pixels, Expected expected, float tolerance = 1.0f / 255.0f + 1e-4f,
                      uint32_t width = Width, uint32_t height = Height)
    {
        int reported = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const Float4 want = expected(float(x) + 0.5f, float(y) + 0.5f);
                const uint8_t* got = &pixels[(y * width + x) * 4];
                const float wanted[4] = { want.x, want.y, want.z, want.w };
                for (int c = 0; c < 4; ++c) {
                    const float value = std::clamp(wanted[c], 0.0f, 1.0f);
                    if (std::fabs(got[c] / 255.0f - value) > tolerance && reported++ < 8)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": got " << int(got[c])
                                      << ", want " << value * 255.0f;
                }
            }
        }
    }

    // Registers appended to the four of VertexConstants() by Draw (the paint
    // program's paint and mask transforms).
    std::vector<Float4> m_ExtraVertexConstants;

    static std::unique_ptr<HeadlessGLContext> s_Context;
    static GLLoader* s_Loader;

    LibraryAllocatorScope m_Library;
    BackendLogRecorder m_Log;
    std::unique_ptr<OpenGLBackend> m_Backend;
    std::vector<GLuint> m_UserTargets;
    // Every ReadTarget once started.
    RecordedReadBacks m_ReadBacks;
};

} // namespace mirzel::testing
