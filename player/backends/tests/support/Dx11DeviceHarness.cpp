/*
 * Runs Dx11Backend on a real Direct3D 11 device that the whole program shares, using the same ids
 * and helpers as the OpenGL harness. SetUp creates the target, the vertex, index and constant
 * buffers, three samplers, a stencil texture and the pipeline that clears kept pixels. Draw
 * uploads quads, builds a stream through BeginFrame, runs it with padded constants through Run and
 * reads the target back. For a stencil stage, BeginFrame sets m_MarkKept and prepares the stencil,
 * and Run then calls ClearKeptPixels, which has to follow the frame because it uses the marks that
 * frame wrote.
 */
#include "support/Dx11DeviceHarness.h"

#include "support/FakeBackendFixture.h"

#include <cstring>

namespace mirzel::testing {

namespace {
// The shader types that Pipeline gives stencil state to and that BeginFrame detects from a
// pipeline id.
bool IsStencilStage(uint32_t shaderType)
{
    return shaderType == 9 || shaderType == 13 || shaderType == 30;
}

void SetStencil(PipelineStateDesc& desc, uint32_t passOperation, uint32_t comparison, uint8_t writeMask)
{
    desc.StencilEnable = 1;
    desc.StencilReadMask = 0xFF;
    desc.StencilWriteMask = writeMask;
    const uint32_t face[4] = {0, 0, passOperation, comparison}; // keep, keep, pass, comparison
    std::memcpy(desc.FrontStencil, face, sizeof face);
    // Both faces get the same operations, so triangle winding does not change the stencil result.
    std::memcpy(desc.BackStencil, face, sizeof face);
}

// Filled once by SharedDevice and released by SharedDeviceRelease after every test has run.
ID3D11Device* s_SharedDevice = nullptr;

// Every thread still running when a program exits is cut off wherever it
// stands: the device's command thread, caught inside the driver's heap, left
// it corrupt for the exit under wine. The device is released, and its thread
// joined, once every test has run.
class SharedDeviceRelease : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Null when no driver type produced a device.
        if (s_SharedDevice)
            s_SharedDevice->Release();
        s_SharedDevice = nullptr;
    }
};

// Registered during static initialisation; gtest takes ownership and runs TearDown after all
// tests.
[[maybe_unused]] ::testing::Environment* const s_Release = ::testing::AddGlobalTestEnvironment(new SharedDeviceRelease);

} // namespace

// One device for the whole program: making one takes seconds under wine.
ID3D11Device* Dx11DeviceBackendTest::SharedDevice()
{
    // The initialiser runs once even when it fails, so a failed creation is not retried and every
    // later test skips. Hardware is tried first, then WARP.
    static const bool made = [] {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
            if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &s_SharedDevice,
                                            nullptr, nullptr)))
                return true;
        }
        return false;
    }();
    return made ? s_SharedDevice : nullptr;
}

void Dx11DeviceBackendTest::SetUp()
{
    m_D3D = SharedDevice();
    // GTEST_SKIP leaves SetUp and skips the test body.
    if (!m_D3D)
        GTEST_SKIP() << "No Direct3D 11 device of level 11_0 here";
    m_Device = std::make_unique<dx11::Dx11DeviceWin32>(m_D3D);
    Dx11BackendSettings settings;
    settings.Device = m_Device.get();
    settings.LogHandler = &m_Log;
    m_Backend = std::make_unique<Dx11Backend>(settings);
    ASSERT_TRUE(m_Backend->CreateShaders());
    CreateTarget(TargetId, Width, Height);
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(0, 64, VertexBufferId, true));
    ASSERT_TRUE(m_Backend->CreateIndexBuffer(1, 96, IndexBufferId, true));
    // Sized by register count at 16 bytes each: 512 * 16 = 8192 bytes for vertex constants, 2048 *
    // 16 = 32768 for pixel constants.
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, VertexConstantsId, VertexRegisters * 16));
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(1, PixelConstantsId, PixelRegisters * 16));
    ASSERT_TRUE(m_Backend->CreateSampler(PointSamplerId, SamplerDesc{0, 2, 2}));
    ASSERT_TRUE(m_Backend->CreateSampler(LinearSamplerId, SamplerDesc{1, 2, 2}));
    ASSERT_TRUE(m_Backend->CreateSampler(RepeatSamplerId, SamplerDesc{0, 0, 0}));
    // Same size as the main target, which it is bound with in BeginFrame and ClearKeptPixels.
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(KeptStencilId, DepthStencilDesc{Width, Height, 1, 0}));
    PipelineStateDesc kept = Desc(31);
    SetStencil(kept, 0, 5, 0); // equal to the reference
    ASSERT_TRUE(m_Backend->CreatePipelineState(kept, KeptPipelineId));
}

void Dx11DeviceBackendTest::TearDown()
{
    // Every message logged during the test turns into a failure.
    for (const auto& message : m_Log.Messages)
        ADD_FAILURE() << message.first << ": " << message.second;
    // The back end goes before the device wrapper it draws through; the host's objects are
    // released after both.
    m_Backend.reset();
    m_Device.reset();
    // Holds both textures and views, each pushed once when its creation succeeded.
    for (IUnknown* object : m_UserTargets)
        object->Release();
    StandardBackendLogger::Instance().SetTarget(nullptr);
}

PipelineStateDesc Dx11DeviceBackendTest::Desc(uint32_t shaderType)
{
    PipelineStateDesc desc{};
    desc.VertexShader = desc.PixelShader = shaderType;
    desc.ColorWriteMask = 15;
    desc.DepthWrite = 1;
    desc.DepthComparison = 7;
    return desc;
}

uint32_t Dx11DeviceBackendTest::Pipeline(uint32_t shaderType)
{
    // The id is 300 plus the type, e.g. type 13 gives 313, so BeginFrame can get the type back by
    // subtracting 300.
    const uint32_t id = 300 + shaderType;
    PipelineStateDesc desc = Desc(shaderType);
    if (IsStencilStage(shaderType)) {
        // A stencil stage writes no colour; every fragment it does not discard sets the stencil to
        // the reference.
        desc.ColorWriteMask = 0;
        SetStencil(desc, 2, 7, 0xFF); // replace, always
    }
    EXPECT_TRUE(m_Backend->CreatePipelineState(desc, id));
    return id;
}

void Dx11DeviceBackendTest::CreateTarget(uint32_t id, uint32_t width, uint32_t height, PixelFormat format,
                                         uint32_t samples)
{
    // Texture comes from FakeBackendFixture.h, the same helper the OpenGL harness uses.
    TextureDesc desc = Texture(width, height, format, 1, samples);
    desc.RenderTarget = 1;
    ASSERT_TRUE(m_Backend->CreateTexture(id, desc, nullptr, 0));
}

void Dx11DeviceBackendTest::CreateTexture(uint32_t id, uint32_t width, uint32_t height, PixelFormat format,
                                          const void* texels, uint32_t size)
{
    ASSERT_TRUE(m_Backend->CreateTexture(id, Texture(width, height, format), texels, size));
}

std::vector<Float4> Dx11DeviceBackendTest::VertexConstants(uint32_t width, uint32_t height) const
{
    // Four registers: 1/width and 1/height on the diagonal, e.g. 1/16 = 0.0625 for the default
    // target, and 1 in the last component of the fourth.
    return {{1.0f / float(width), 0, 0, 0}, {0, 1.0f / float(height), 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
}

void Dx11DeviceBackendTest::UploadQuads(const std::vector<Quad>& quads, uint8_t subType, uint32_t pixelOffset)
{
    auto* vertices = static_cast<StandardVertex*>(m_Backend->MapVertexBuffer(VertexBufferId));
    ASSERT_NE(vertices, nullptr);
    // Four vertices per quad in the order top-left, top-right, bottom-right, bottom-left, so count
    // ends at 4 * quads.size().
    uint32_t count = 0;
    for (const Quad& quad : quads) {
        const float corners[4][2] = {
            {quad.Left, quad.Top}, {quad.Right, quad.Top}, {quad.Right, quad.Bottom}, {quad.Left, quad.Bottom}};
        for (const auto& corner : corners) {
            StandardVertex& vertex = vertices[count++];
            vertex.Position[0] = corner[0];
            vertex.Position[1] = corner[1];
            vertex.Position[2] = quad.Z;
            vertex.Bytes = shading::PackVertexBytes(0, pixelOffset, subType);
            const Float4 additional = quad.AdditionalAt(corner[0], corner[1]);
            std::memcpy(vertex.Additional, &additional, sizeof(vertex.Additional));
        }
    }
    m_Backend->UnmapVertexBuffer(VertexBufferId, count);
    auto* indices = static_cast<uint16_t*>(m_Backend->MapIndexBuffer(IndexBufferId));
    ASSERT_NE(indices, nullptr);
    // Two triangles per quad, (0, 1, 2) and (0, 2, 3) from base q * 4; the second quad gives 4, 5,
    // 6, 4, 6, 7.
    for (uint16_t q = 0; q < quads.size(); ++q) {
        const uint16_t base = uint16_t(q * 4);
        const uint16_t six[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                 uint16_t(base + 3)};
        std::memcpy(indices + q * 6, six, sizeof(six));
    }
    m_Backend->UnmapIndexBuffer(IndexBufferId, uint32_t(quads.size() * 6));
}

void Dx11DeviceBackendTest::BeginFrame(RenderingStream& stream, uint32_t pipeline, uint32_t target, uint32_t width,
                                       uint32_t height)
{
    // Only the main target gets the stencil pass.
    m_MarkKept = target == TargetId && IsStencilStage(pipeline - 300);
    if (m_MarkKept) {
        const float unused[4] = {};
        // Clears just the stencil, to 0, before the frame sets the reference to 1.
        stream.Clear(target, KeptStencilId, unused, false, false, true, 0);
        stream.Add<BC_SetStencilReference>({1, {}});
    }
    // The stencil texture is bound only when kept pixels are being marked.
    stream.RenderTarget(target, m_MarkKept ? KeptStencilId : InvalidBackendId);
    stream.Viewport(float(width), float(height));
    stream.Scissor(false, 0, 0, 0, 0); // the rasterizer always scissors: the full target
    stream.PipelineState(pipeline);
    stream.Slots(BC_SetVSConstantBuffers, 0, {VertexConstantsId});
    stream.Slots(BC_SetPSConstantBuffers, 0, {PixelConstantsId});
    stream.Slots(BC_SetVertexBuffers, 0, {VertexBufferId});
    stream.Add<BC_SetIndexBuffer>({IndexBufferId, 1});
}

void Dx11DeviceBackendTest::Run(const RenderingStream& stream, std::vector<Float4> vertexConstants,
                                std::vector<Float4> pixelConstants)
{
    // Pads with zero registers, or cuts off the surplus, e.g. four vertex constants become 512.
    vertexConstants.resize(VertexRegisters);
    pixelConstants.resize(PixelRegisters);
    const ConstantBufferUpdate updates[2] = {
        {VertexConstantsId, 0, vertexConstants.data(), vertexConstants.size() * sizeof(Float4)},
        {PixelConstantsId, 0, pixelConstants.data(), pixelConstants.size() * sizeof(Float4)}};
    const BackendBufferView view = stream.View();
    m_Backend->BeginCommands();
    m_Backend->ExecuteRenderingCommands(&view, 1, updates, 2);
    m_Backend->EndCommands();
    // Must run right after the frame, while the stencil still holds its marks.
    if (m_MarkKept)
        ClearKeptPixels();
}

void Dx11DeviceBackendTest::ClearKeptPixels()
{
    m_MarkKept = false;
    // Overwrites the vertex and index buffers, so the frame's quads are no longer there
    // afterwards.
    UploadQuads({Quad(-1, -1, 1, 1, {0, 0, 0, 0})}, 0); // clip space: the whole target
    RenderingStream stream;
    stream.RenderTarget(TargetId, KeptStencilId);
    stream.Viewport(float(Width), float(Height));
    stream.Scissor(false, 0, 0, 0, 0);
    stream.PipelineState(KeptPipelineId);
    // With reference 1 and the kept pipeline, only the pixels the stencil stage marked receive the
    // zero colour.
    stream.Add<BC_SetStencilReference>({1, {}});
    stream.Slots(BC_SetVertexBuffers, 0, {VertexBufferId});
    stream.Add<BC_SetIndexBuffer>({IndexBufferId, 1});
    stream.Draw(6);
    const BackendBufferView view = stream.View();
    m_Backend->BeginCommands();
    m_Backend->ExecuteRenderingCommands(&view, 1, nullptr, 0);
    m_Backend->EndCommands();
}

std::vector<uint8_t> Dx11DeviceBackendTest::ReadTarget(uint32_t id, uint32_t width, uint32_t height)
{
    // The 0xCD fill makes bytes that ReadTexture did not write stand out.
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xCD);
    EXPECT_TRUE(m_Backend->ReadTexture(id, TextureRegion{0, 0, width, height}, pixels.data()));
    // Kept for later inspection of what each read returned.
    m_ReadBacks.Keep(pixels, width, height);
    return pixels;
}

void* Dx11DeviceBackendTest::MakeUserTarget(uint32_t width, uint32_t height)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    // After a failure, a texture created before it stays in m_UserTargets and is released in
    // TearDown.
    if (FAILED(m_D3D->CreateTexture2D(&desc, nullptr, &texture)))
        return nullptr;
    m_UserTargets.push_back(texture);
    ID3D11RenderTargetView* view = nullptr;
    if (FAILED(m_D3D->CreateRenderTargetView(texture, nullptr, &view)))
        return nullptr;
    m_UserTargets.push_back(view);
    // The view, not the texture, is what is returned as the user target.
    return view;
}

std::vector<uint8_t> Dx11DeviceBackendTest::Draw(uint32_t shaderType, uint8_t subType, const std::vector<Quad>& quads,
                                                 const std::vector<Float4>& pixelConstants,
                                                 const std::vector<uint32_t>& textures, uint32_t sampler,
                                                 const float (&clear)[4])
{
    UploadQuads(quads, subType);
    RenderingStream stream;
    stream.Clear(TargetId, InvalidBackendId, clear);
    // The target clear is in the stream before BeginFrame's commands, so it comes before any
    // stencil clear and binding.
    BeginFrame(stream, Pipeline(shaderType));
    if (!textures.empty()) {
        stream.Slots(BC_SetPSTextures, 0, textures);
        // One sampler per texture slot, all the same.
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
