/*
 * Implements GLBackendTest, which runs OpenGLBackend on a headless context that is made once per
 * process and never destroyed. SetUp creates the same target, buffers and samplers as the Direct3D
 * harness and checks that GL reports no error. Draw uploads quads, builds a stream through
 * BeginFrame, runs it with Run and reads the target back. Unlike the Direct3D harness, the
 * constants are not padded, no scissor or stencil is set, and TearDown checks the GL error state
 * instead of turning logged messages into failures.
 */
#include "support/GLTestHarness.h"

#include "support/FakeBackendFixture.h"

namespace mirzel::testing {

std::unique_ptr<HeadlessGLContext> GLBackendTest::s_Context;
GLLoader* GLBackendTest::s_Loader = nullptr;

void GLBackendTest::SetUpTestSuite()
{
    // When creation fails, s_Context stays null and the next suite tries again.
    if (!s_Context)
        s_Context = HeadlessGLContext::Create();
    if (!s_Loader)
        s_Loader = new GLLoader(); // process lifetime, like the GL entry points
}

// The context lives until the process ends: the loaded entry points belong
// to it (on WGL they are per context).
void GLBackendTest::TearDownTestSuite() { }

void GLBackendTest::SetUp()
{
    // Without a context, Windows skips the test and other systems fail it.
    if (!s_Context) {
#if defined(_WIN32)
        GTEST_SKIP() << "no OpenGL 4.2 context on this system";
#else
        FAIL() << "no headless OpenGL context (EGL surfaceless, Mesa)";
#endif
    }
    OpenGLBackendSettings settings;
    settings.LogHandler = &m_Log;
    m_Backend = std::make_unique<OpenGLBackend>(settings, s_Context->Resolver(), *s_Loader);
    ASSERT_TRUE(m_Backend->CreateShaders());
    CreateTarget(TargetId, Width, Height);
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(0, 64, VertexBufferId, true));
    ASSERT_TRUE(m_Backend->CreateIndexBuffer(1, 96, IndexBufferId, true));
    // Sizes come from the back end's register counts, not from fixed constants.
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, VertexConstantsId, m_Backend->VertexConstantRegisters() * 16));
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(1, PixelConstantsId, m_Backend->PixelConstantRegisters() * 16));
    ASSERT_TRUE(m_Backend->CreateSampler(PointSamplerId, SamplerDesc{ 0, 2, 2 }));
    ASSERT_TRUE(m_Backend->CreateSampler(LinearSamplerId, SamplerDesc{ 1, 2, 2 }));
    ASSERT_TRUE(m_Backend->CreateSampler(RepeatSamplerId, SamplerDesc{ 0, 0, 0 }));
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
}

void GLBackendTest::TearDown()
{
    // m_Backend is null when SetUp stopped before creating it, and then no GL error is checked.
    if (m_Backend) {
        EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
        m_Backend.reset();
    }
    if (!m_UserTargets.empty())
        GL().glDeleteTextures(GLsizei(m_UserTargets.size()), m_UserTargets.data());
    StandardBackendLogger::Instance().SetTarget(nullptr);
}

PipelineStateDesc GLBackendTest::Desc(uint32_t shaderType)
{
    PipelineStateDesc desc{};
    desc.VertexShader = desc.PixelShader = shaderType;
    desc.ColorWriteMask = 15;
    desc.DepthWrite = 1;
    desc.DepthComparison = 7;
    return desc;
}

uint32_t GLBackendTest::Pipeline(uint32_t shaderType)
{
    // Same id scheme as the Direct3D harness: 300 plus the shader type.
    const uint32_t id = 300 + shaderType;
    EXPECT_TRUE(m_Backend->CreatePipelineState(Desc(shaderType), id));
    return id;
}

void GLBackendTest::CreateTarget(uint32_t id, uint32_t width, uint32_t height, PixelFormat format, uint32_t samples)
{
    TextureDesc desc = Texture(width, height, format, 1, samples);
    desc.RenderTarget = 1;
    ASSERT_TRUE(m_Backend->CreateTexture(id, desc, nullptr, 0));
}

void GLBackendTest::CreateTexture(uint32_t id, uint32_t width, uint32_t height, PixelFormat format, const void* texels,
                                  uint32_t size)
{
    ASSERT_TRUE(m_Backend->CreateTexture(id, Texture(width, height, format), texels, size));
}

std::vector<Float4> GLBackendTest::VertexConstants(uint32_t width, uint32_t height) const
{
    return { { 1.0f / float(width), 0, 0, 0 }, { 0, 1.0f / float(height), 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 1 } };
}

void GLBackendTest::UploadQuads(const std::vector<Quad>& quads, uint8_t subType, uint32_t pixelOffset)
{
    auto* vertices = static_cast<StandardVertex*>(m_Backend->MapVertexBuffer(VertexBufferId));
    ASSERT_NE(vertices, nullptr);
    uint32_t count = 0;
    for (const Quad& quad : quads) {
        const float corners[4][2] = {
            { quad.Left, quad.Top }, { quad.Right, quad.Top }, { quad.Right, quad.Bottom }, { quad.Left, quad.Bottom }
        };
        for (const auto& corner : corners) {
            StandardVertex& vertex = vertices[count++];
            vertex.Position[0] = corner[0];
            vertex.Position[1] = corner[1];
            vertex.Position[2] = quad.Z;
            vertex.Bytes = shading::PackVertexBytes(0, pixelOffset, subType);
            const Float4 additional = quad.AdditionalAt(corner[0], corner[1]);
            vertex.Additional[0] = additional.x;
            vertex.Additional[1] = additional.y;
            vertex.Additional[2] = additional.z;
            vertex.Additional[3] = additional.w;
        }
    }
    m_Backend->UnmapVertexBuffer(VertexBufferId, count);
    auto* indices = static_cast<uint16_t*>(m_Backend->MapIndexBuffer(IndexBufferId));
    ASSERT_NE(indices, nullptr);
    // Two triangles per quad from base q * 4, e.g. 4, 5, 6, 4, 6, 7 for the second.
    for (uint16_t q = 0; q < quads.size(); ++q) {
        const uint16_t base = uint16_t(q * 4);
        const uint16_t six[6] = { base, uint16_t(base + 1), uint16_t(base + 2),
                                  base, uint16_t(base + 2), uint16_t(base + 3) };
        std::memcpy(indices + q * 6, six, sizeof(six));
    }
    m_Backend->UnmapIndexBuffer(IndexBufferId, uint32_t(quads.size() * 6));
}

void GLBackendTest::BeginFrame(RenderingStream& stream, uint32_t pipeline, uint32_t target, uint32_t width,
                               uint32_t height)
{
    // Binds no depth-stencil and sets no scissor.
    stream.RenderTarget(target);
    stream.Viewport(float(width), float(height));
    stream.PipelineState(pipeline);
    stream.Slots(BC_SetVSConstantBuffers, 0, { VertexConstantsId });
    stream.Slots(BC_SetPSConstantBuffers, 0, { PixelConstantsId });
    stream.Slots(BC_SetVertexBuffers, 0, { VertexBufferId });
    stream.Add<BC_SetIndexBuffer>({ IndexBufferId, 1 });
}

void GLBackendTest::Run(const RenderingStream& stream, const std::vector<Float4>& vertexConstants,
                        const std::vector<Float4>& pixelConstants)
{
    // The blocks go to the device at the size the caller gave; nothing is padded.
    const ConstantBufferUpdate updates[2] = {
        { VertexConstantsId, 0, vertexConstants.data(), vertexConstants.size() * sizeof(Float4) },
        { PixelConstantsId, 0, pixelConstants.data(), pixelConstants.size() * sizeof(Float4) }
    };
    const BackendBufferView view = stream.View();
    m_Backend->BeginCommands();
    m_Backend->ExecuteRenderingCommands(&view, 1, updates, 2);
    m_Backend->EndCommands();
}

std::vector<uint8_t> GLBackendTest::ReadTarget(uint32_t id, uint32_t width, uint32_t height)
{
    // Zero-filled, so bytes that ReadTexture did not write read as 0.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    EXPECT_TRUE(m_Backend->ReadTexture(id, TextureRegion{ 0, 0, width, height }, pixels.data()));
    m_ReadBacks.Keep(pixels, width, height);
    return pixels;
}

void* GLBackendTest::MakeUserTarget(uint32_t width, uint32_t height)
{
    GLuint name = 0;
    GL().glGenTextures(1, &name);
    GL().glBindTexture(GL_TEXTURE_2D, name);
    GL().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      nullptr);
    GL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Nearest filtering and max level 0 make the single-level texture complete without mipmaps,
    // since the default minifying filter needs them.
    GL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    m_UserTargets.push_back(name);
    // The GL name is carried in the pointer value itself.
    return reinterpret_cast<void*>(uintptr_t(name));
}

std::vector<uint8_t> GLBackendTest::Draw(uint32_t shaderType, uint8_t subType, const std::vector<Quad>& quads,
                                         const std::vector<Float4>& pixelConstants,
                                         const std::vector<uint32_t>& textures, uint32_t sampler,
                                         const float (&clear)[4])
{
    UploadQuads(quads, subType);
    RenderingStream stream;
    // The target clear is in the stream before BeginFrame's commands.
    stream.Clear(TargetId, InvalidBackendId, clear);
    BeginFrame(stream, Pipeline(shaderType));
    if (!textures.empty()) {
        stream.Slots(BC_SetPSTextures, 0, textures);
        stream.Slots(BC_SetPSSamplers, 0, std::vector<uint32_t>(textures.size(), sampler));
    }
    stream.Draw(uint32_t(quads.size() * 6));
    std::vector<Float4> vertexConstants = VertexConstants();
    // Extra constants follow the four base registers, starting at register 4.
    vertexConstants.insert(vertexConstants.end(), m_ExtraVertexConstants.begin(), m_ExtraVertexConstants.end());
    Run(stream, vertexConstants, pixelConstants);
    return ReadTarget();
}

} // namespace mirzel::testing
