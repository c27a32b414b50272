// The built-in Direct3D 11 shader set on a real device (wine's under wine):
// what only Direct3D has (the clear quad's rows, "ResolveCS", the system
// compiler's checksum); the shared shading tests draw the rest. Skipped where
// no device of level 11_0 is made.
#include "d3d11/Dx11Backend.h"
#include "d3d11/dxbc/DxbcChecksum.h"
#include "d3d11/win32/Dx11DeviceWin32.h"

#include "d3d11/Dx11ShaderSet.h"
#include "shading/ShadingReference.h"
#include "shading/StencilResolve.h"
#include "support/BackendTestSupport.h"
#include "support/FakeBackendFixture.h"
#include "support/GLTestHarness.h"
#include "support/ShadingTestSupport.h"

#include <gtest/gtest.h>

#include <d3d11.h>
#include <d3dcompiler.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace mirzel {
namespace {

using shading::Float4;
using testing::Quad;
using testing::StandardVertex;

// Runs the backend's built-in shaders on a real Direct3D 11 device and compares the read-back
// pixels with values computed on the CPU. The fixture makes a device, a 16 x 16 RGBA8 render
// target, dynamic vertex and index buffers, two constant buffers and a point sampler under the
// fixed ids below. Draw then uploads quads, records one rendering stream, runs it with
// whole-buffer constant updates and reads the target back for ExpectPixels to check. The stencil
// resolve test bypasses the backend and drives the device context directly. The checksum test
// needs no device at all.
constexpr uint32_t Width = 16, Height = 16;
constexpr uint32_t TargetId = 1, VertexBufferId = 100, IndexBufferId = 101;
constexpr uint32_t VertexConstantsId = 200, PixelConstantsId = 201, PointSamplerId = 400;

class Dx11ShadingDeviceTest : public ::testing::Test {
protected:
    // Hardware is tried before WARP, and only feature level 11_0 is requested, so the first driver
    // that accepts it wins. If neither does, m_D3D stays null and the test is skipped rather than
    // failed.
    void SetUp() override
    {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
            if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &m_D3D, nullptr,
                                            nullptr)))
                break;
        }
        if (!m_D3D)
            GTEST_SKIP() << "No Direct3D 11 device of level 11_0 here";
        // The wrapper and the backend are built on m_D3D, and TearDown destroys both before it
        // releases that reference.
        m_Device = std::make_unique<dx11::Dx11DeviceWin32>(m_D3D);
        Dx11BackendSettings settings;
        settings.Device = m_Device.get();
        // Backend log messages go to m_Log, and TearDown turns each of them into a test failure.
        settings.LogHandler = &m_Log;
        m_Backend = std::make_unique<Dx11Backend>(settings);
        ASSERT_TRUE(m_Backend->CreateShaders());
        TextureDesc target = testing::Texture(Width, Height, PixelFormat::RGBA8);
        // Marked as a render target so Draw can clear and draw into it; ReadTexture later copies
        // it back.
        target.RenderTarget = 1;
        ASSERT_TRUE(m_Backend->CreateTexture(TargetId, target, nullptr, 0));
        ASSERT_TRUE(m_Backend->CreateVertexBuffer(0, 64, VertexBufferId, true));
        ASSERT_TRUE(m_Backend->CreateIndexBuffer(1, 96, IndexBufferId, true));
        // Sized for 512 and 2048 Float4 registers, the exact counts Draw uploads, because each
        // update there covers a whole buffer.
        ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, VertexConstantsId, 512 * 16));
        ASSERT_TRUE(m_Backend->CreateConstantBuffer(1, PixelConstantsId, 2048 * 16));
        ASSERT_TRUE(m_Backend->CreateSampler(PointSamplerId, SamplerDesc{0, 2, 2}));
    }
    void TearDown() override
    {
        // Any message the backend logged during the test counts as a failure, so a draw that only
        // logs an error cannot pass.
        for (const auto& message : m_Log.Messages)
            ADD_FAILURE() << message.first << ": " << message.second;
        // Backend first, then the device wrapper, then the raw device reference, so each is gone
        // before what it was built on.
        m_Backend.reset();
        m_Device.reset();
        if (m_D3D)
            m_D3D->Release();
        StandardBackendLogger::Instance().SetTarget(nullptr);
    }

    // Writes four vertices and six 16-bit indices per quad, then unmaps each buffer with the count
    // written. Corners go left-top, right-top, right-bottom, left-bottom, and the indices form
    // triangles 0-1-2 and 0-2-3 from each quad's base. For the second quad (q = 1) the base is 4,
    // giving 4, 5, 6, 4, 6, 7.
    void UploadQuads(const std::vector<Quad>& quads, uint8_t subType)
    {
        auto* vertices = static_cast<StandardVertex*>(m_Backend->MapVertexBuffer(VertexBufferId));
        ASSERT_NE(vertices, nullptr);
        uint32_t count = 0;
        for (const Quad& quad : quads) {
            const float corners[4][2] = {
                {quad.Left, quad.Top}, {quad.Right, quad.Top}, {quad.Right, quad.Bottom}, {quad.Left, quad.Bottom}};
            for (const auto& corner : corners) {
                StandardVertex& vertex = vertices[count++];
                vertex.Position[0] = corner[0];
                vertex.Position[1] = corner[1];
                vertex.Position[2] = quad.Z;
                // Every vertex gets the same packed bytes: the first two arguments are zero and
                // only the sub-type varies between draws.
                vertex.Bytes = shading::PackVertexBytes(0, 0, subType);
                // Additional data is evaluated at each corner from the quad's own function, so a
                // quad can give each corner its own value.
                const Float4 additional = quad.AdditionalAt(corner[0], corner[1]);
                std::memcpy(vertex.Additional, &additional, sizeof(vertex.Additional));
            }
        }
        m_Backend->UnmapVertexBuffer(VertexBufferId, count);
        auto* indices = static_cast<uint16_t*>(m_Backend->MapIndexBuffer(IndexBufferId));
        ASSERT_NE(indices, nullptr);
        for (uint16_t q = 0; q < quads.size(); ++q) {
            const uint16_t base = uint16_t(q * 4);
            const uint16_t six[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                     uint16_t(base + 3)};
            std::memcpy(indices + q * 6, six, sizeof(six));
        }
        m_Backend->UnmapIndexBuffer(IndexBufferId, uint32_t(quads.size() * 6));
    }

    // Draws quads with one built-in shader type, used for both stages, and returns the target's
    // RGBA8 bytes row by row from the top. Each call creates the pipeline under id 300 plus the
    // shader type. Any textures are bound to pixel slots from 0, and each of them gets the point
    // sampler.
    std::vector<uint8_t> Draw(uint32_t shaderType, uint8_t subType, const std::vector<Quad>& quads,
                              const std::vector<Float4>& pixelConstants, const std::vector<uint32_t>& textures = {})
    {
        UploadQuads(quads, subType);
        PipelineStateDesc desc{};
        desc.VertexShader = desc.PixelShader = shaderType;
        desc.ColorWriteMask = 15;
        desc.DepthComparison = 7;
        EXPECT_TRUE(m_Backend->CreatePipelineState(desc, 300 + shaderType));
        testing::RenderingStream stream;
        // The clear comes first in the stream, so pixels that no quad covers read back as zero in
        // every channel.
        stream.Clear(TargetId, InvalidBackendId, {0, 0, 0, 0});
        stream.RenderTarget(TargetId);
        stream.Viewport(float(Width), float(Height));
        stream.Scissor(false, 0, 0, 0, 0); // the rasterizer always scissors: full target
        stream.PipelineState(300 + shaderType);
        stream.Slots(BC_SetVSConstantBuffers, 0, {VertexConstantsId});
        stream.Slots(BC_SetPSConstantBuffers, 0, {PixelConstantsId});
        stream.Slots(BC_SetVertexBuffers, 0, {VertexBufferId});
        stream.Add<BC_SetIndexBuffer>({IndexBufferId, 1});
        if (!textures.empty()) {
            stream.Slots(BC_SetPSTextures, 0, textures);
            stream.Slots(BC_SetPSSamplers, 0, std::vector<uint32_t>(textures.size(), PointSamplerId));
        }
        // Six indices per quad, matching what UploadQuads wrote.
        stream.Draw(uint32_t(quads.size() * 6));
        // Direct3D updates whole constant buffers.
        std::vector<Float4> vertexConstants = {
            {1.0f / Width, 0, 0, 0}, {0, 1.0f / Height, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
        // Padded with zeros to the 512 registers the vertex constant buffer holds; only the first
        // four rows are set above.
        vertexConstants.resize(512);
        std::vector<Float4> pixels = pixelConstants;
        // Same padding for the 2048 pixel registers; the caller's constants fill the first
        // entries.
        pixels.resize(2048);
        const ConstantBufferUpdate updates[2] = {
            {VertexConstantsId, 0, vertexConstants.data(), vertexConstants.size() * sizeof(Float4)},
            {PixelConstantsId, 0, pixels.data(), pixels.size() * sizeof(Float4)}};
        // The stream's commands and both constant uploads go in one ExecuteRenderingCommands call,
        // between BeginCommands and EndCommands.
        const BackendBufferView view = stream.View();
        m_Backend->BeginCommands();
        m_Backend->ExecuteRenderingCommands(&view, 1, updates, 2);
        m_Backend->EndCommands();
        // Pre-filled with 0xCD so that a read-back which writes nothing is unlikely to pass as
        // black.
        std::vector<uint8_t> texels(Width * Height * 4, 0xCD);
        EXPECT_TRUE(m_Backend->ReadTexture(TargetId, TextureRegion{0, 0, Width, Height}, texels.data()));
        return texels;
    }

    // Compares every pixel against expected(x, y), which is evaluated at the pixel centre, so the
    // first pixel calls it with (0.5, 0.5). Expected channels are clamped to 0..1, as the 8-bit
    // target stores them. The default tolerance is one 8-bit step plus a small margin. Only the
    // first eight mismatches are reported, so a wholly wrong image stays readable.
    template <typename Expected>
    void ExpectPixels(const std::vector<uint8_t>& pixels, Expected expected, float tolerance = 1.0f / 255.0f + 1e-4f)
    {
        int reported = 0;
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x) {
                const Float4 want = expected(float(x) + 0.5f, float(y) + 0.5f);
                const float wanted[4] = {want.x, want.y, want.z, want.w};
                for (int c = 0; c < 4; ++c) {
                    const float value = std::clamp(wanted[c], 0.0f, 1.0f);
                    // Pixels are tightly packed RGBA8: channel c of pixel (x, y) is at byte (y *
                    // 16 + x) * 4 + c, so pixel (1, 2) starts at byte 132.
                    const uint8_t got = pixels[(y * Width + x) * 4 + size_t(c)];
                    if (std::fabs(got / 255.0f - value) > tolerance && reported++ < 8)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": got " << int(got)
                                      << ", want " << value * 255.0f;
                }
            }
    }

    testing::LibraryAllocatorScope m_Library;
    testing::BackendLogRecorder m_Log;
    ID3D11Device* m_D3D = nullptr;
    std::unique_ptr<dx11::Dx11DeviceWin32> m_Device;
    std::unique_ptr<Dx11Backend> m_Backend;
};

TEST_F(Dx11ShadingDeviceTest, TheClearQuadFillsWithItsColourTopRowFirst)
{
    // Clip space: the upper half of the target only.
    const Float4 color{0.25f, 0.5f, 0.75f, 1.0f};
    // With 16 rows, the colour is expected at pixel centres with y below 8, which are rows 0 to 7,
    // read back first. The rest must keep the clear's zero.
    const auto pixels = Draw(31, 0, {Quad(-1, 0, 1, 1, color)}, {});
    ExpectPixels(pixels, [&](float, float y) { return y < Height / 2.0f ? color : Float4{}; });
}

// Holds a Direct3D object until the end of the scope.
template <typename T>
struct Held {
    // Owned reference, released once in the destructor; null means there is nothing to release.
    T* Object = nullptr;
    ~Held()
    {
        if (Object)
            Object->Release();
    }
    // Gives the address of the held pointer, so a Create call fills it directly and the destructor
    // later releases what it created.
    T** operator&() { return &Object; }
    T* operator->() const { return Object; }
    // Converts implicitly so a Held can be passed wherever the raw interface pointer is expected,
    // without changing who releases it.
    operator T*() const { return Object; }
};

// "ResolveCS" straight on the device: a 4-sample stencil where samples 0 and
// 2 were drawn to 0 (sample mask) and 1 and 3 keep the clear's 1.
TEST_F(Dx11ShadingDeviceTest, TheStencilResolveWritesTheFractionOfSamplesNotOne)
{
    constexpr UINT Size = 16, Samples = 4;
    const dx11::ShaderBlobSet& blobs = dx11::BuiltInShaderBlobs();
    // Finds a built-in blob by its name in the shader table; an unknown name yields a default
    // ShaderBlob.
    auto blob = [&](const char* name) {
        for (uint32_t i = 0; i < dx11::ShaderCount; ++i)
            if (std::strcmp(dx11::ShaderTable[i].Name, name) == 0)
                return blobs.Blobs[i];
        return dx11::ShaderBlob{};
    };
    ID3D11DeviceContext* context = nullptr;
    m_D3D->GetImmediateContext(&context);
    // Takes over the reference GetImmediateContext added, so the context is released when the test
    // ends.
    Held<ID3D11DeviceContext> heldContext{context};

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = Size;
    desc.MipLevels = desc.ArraySize = 1;
    // A typeless format lets one texture be viewed as D24_UNORM_S8_UINT for drawing and as
    // X24_TYPELESS_G8_UINT for reading its stencil in a shader.
    desc.Format = DXGI_FORMAT_R24G8_TYPELESS;
    desc.SampleDesc.Count = Samples;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
    Held<ID3D11Texture2D> stencil;
    // A device that cannot make a multisampled depth-stencil which is also a shader resource skips
    // this test instead of failing it.
    if (FAILED(m_D3D->CreateTexture2D(&desc, nullptr, &stencil)))
        GTEST_SKIP() << "No readable 4-sample depth-stencil here";
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    Held<ID3D11DepthStencilView> stencilView;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateDepthStencilView(stencil, &dsv, &stencilView)));
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = DXGI_FORMAT_X24_TYPELESS_G8_UINT;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    Held<ID3D11ShaderResourceView> stencilRead;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateShaderResourceView(stencil, &srv, &stencilRead)));

    // Stencil 1 everywhere, then 0 in samples 0 and 2.
    context->ClearDepthStencilView(stencilView, D3D11_CLEAR_STENCIL | D3D11_CLEAR_DEPTH, 1.0f, 1);
    const dx11::ShaderBlob vertexBlob = blob("VyxClearQuadVS");
    const dx11::ShaderBlob pixelBlob = blob("NullPS");
    Held<ID3D11VertexShader> vertex;
    Held<ID3D11PixelShader> pixel;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateVertexShader(vertexBlob.Data, vertexBlob.Size, nullptr, &vertex)));
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreatePixelShader(pixelBlob.Data, pixelBlob.Size, nullptr, &pixel)));
    // Matches the 32-byte vertex: a float3 position at offset 0, four bytes at 12 and a float4 at
    // 16. That gives 12 + 4 + 16 = 32, which is the stride below and eight floats per row of the
    // triangle.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    Held<ID3D11InputLayout> layout;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateInputLayout(elements, 3, vertexBlob.Data, vertexBlob.Size, &layout)));
    // One triangle with corners at (-1, -1), (-1, 3) and (3, -1) covers the whole clip square, so
    // every texel is drawn. The other five floats of each vertex are zero.
    const float triangle[3][8] = {{-1, -1, 0, 0, 0, 0, 0, 0}, {-1, 3, 0, 0, 0, 0, 0, 0}, {3, -1, 0, 0, 0, 0, 0, 0}};
    D3D11_BUFFER_DESC bufferDesc{sizeof(triangle), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA triangleData{triangle, 0, 0};
    Held<ID3D11Buffer> vertices;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateBuffer(&bufferDesc, &triangleData, &vertices)));
    D3D11_DEPTH_STENCIL_DESC stencilDesc{};
    stencilDesc.StencilEnable = TRUE;
    stencilDesc.StencilReadMask = stencilDesc.StencilWriteMask = 0xff;
    // Replace on every outcome, with comparison always, writes the reference value to every
    // covered sample regardless of what it held.
    stencilDesc.FrontFace = {D3D11_STENCIL_OP_REPLACE, D3D11_STENCIL_OP_REPLACE, D3D11_STENCIL_OP_REPLACE,
                             D3D11_COMPARISON_ALWAYS};
    stencilDesc.BackFace = stencilDesc.FrontFace;
    Held<ID3D11DepthStencilState> stencilState;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateDepthStencilState(&stencilDesc, &stencilState)));
    D3D11_RASTERIZER_DESC rasterizerDesc{};
    rasterizerDesc.FillMode = D3D11_FILL_SOLID;
    rasterizerDesc.CullMode = D3D11_CULL_NONE;
    rasterizerDesc.DepthClipEnable = TRUE;
    Held<ID3D11RasterizerState> rasterizer;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateRasterizerState(&rasterizerDesc, &rasterizer)));
    const UINT stride = 32, offset = 0;
    ID3D11Buffer* vertexBuffer = vertices;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertex, nullptr, 0);
    context->PSSetShader(pixel, nullptr, 0);
    context->RSSetState(rasterizer);
    const D3D11_VIEWPORT viewport{0, 0, float(Size), float(Size), 0, 1};
    context->RSSetViewports(1, &viewport);
    // No colour target is bound, so the draw can change only depth and stencil.
    context->OMSetRenderTargets(0, nullptr, stencilView);
    // Stencil reference 0 is the value the replace operations write.
    context->OMSetDepthStencilState(stencilState, 0);
    // Sample mask 0x5 is binary 0101, so only samples 0 and 2 are written; samples 1 and 3 keep
    // the clear's stencil of 1.
    context->OMSetBlendState(nullptr, nullptr, 0x5);
    context->Draw(3, 0);
    // Unbinds the depth-stencil view before the same texture is read through its shader resource
    // view, because Direct3D 11 does not keep one resource bound as output and input at once.
    context->OMSetRenderTargets(0, nullptr, nullptr);

    // The resolve into a float target through "ResolveCS".
    const dx11::ShaderBlob computeBlob = blob("ResolveCS");
    Held<ID3D11ComputeShader> compute;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateComputeShader(computeBlob.Data, computeBlob.Size, nullptr, &compute)));
    D3D11_TEXTURE2D_DESC resultDesc{};
    resultDesc.Width = resultDesc.Height = Size;
    resultDesc.MipLevels = resultDesc.ArraySize = 1;
    resultDesc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    resultDesc.SampleDesc.Count = 1;
    // Unordered access only: the compute shader writes it, and a staging copy reads it back.
    resultDesc.BindFlags = D3D11_BIND_UNORDERED_ACCESS;
    Held<ID3D11Texture2D> result;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateTexture2D(&resultDesc, nullptr, &result)));
    Held<ID3D11UnorderedAccessView> resultView;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateUnorderedAccessView(result, nullptr, &resultView)));
    // Constants for ResolveCS; the third value is the sample count and the others are zero.
    const uint32_t info[4] = {0, 0, Samples, 0};
    D3D11_BUFFER_DESC infoDesc{sizeof(info), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA infoData{info, 0, 0};
    Held<ID3D11Buffer> infoBuffer;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateBuffer(&infoDesc, &infoData, &infoBuffer)));
    ID3D11ShaderResourceView* source = stencilRead;
    ID3D11UnorderedAccessView* destination = resultView;
    ID3D11Buffer* constants = infoBuffer;
    context->CSSetShader(compute, nullptr, 0);
    context->CSSetShaderResources(0, 1, &source);
    context->CSSetUnorderedAccessViews(0, 1, &destination, nullptr);
    context->CSSetConstantBuffers(0, 1, &constants);
    // A single thread group; the comparison below requires every texel of the 16 x 16 result to
    // match the CPU reference.
    context->Dispatch(1, 1, 1);

    // Same size and format, but as a staging texture with CPU read access, since the
    // unordered-access texture cannot be mapped.
    resultDesc.BindFlags = 0;
    resultDesc.Usage = D3D11_USAGE_STAGING;
    resultDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Held<ID3D11Texture2D> staging;
    ASSERT_TRUE(SUCCEEDED(m_D3D->CreateTexture2D(&resultDesc, nullptr, &staging)));
    context->CopyResource(staging, result);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_TRUE(SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)));
    // CPU copy of the stencil: four samples per texel, all 1 from the clear, then 0 at samples 0
    // and 2 as the sample mask left them.
    std::vector<uint8_t> samples(Size * Size * Samples, 1);
    for (size_t texel = 0; texel < Size * Size; ++texel)
        samples[texel * Samples] = samples[texel * Samples + 2] = 0;
    // Pre-filled with -1 so that any entry the reference leaves unwritten shows up as a mismatch.
    std::vector<float> expected(Size * Size * 4, -1.0f);
    shading::ResolveStencilCoverage(samples.data(), Size, Size, Samples, {0, 0, Size, Size}, expected.data());
    int reported = 0;
    for (UINT y = 0; y < Size; ++y) {
        // Rows are stepped by RowPitch, which can exceed 16 texels times 16 bytes; within a row,
        // each texel takes four floats.
        const auto* row = reinterpret_cast<const float*>(static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch);
        for (UINT x = 0; x < Size * 4; ++x)
            if (std::fabs(row[x] - expected[y * Size * 4 + x]) > 1e-4f && reported++ < 8)
                ADD_FAILURE() << "texel (" << x / 4 << ", " << y << ") channel " << x % 4 << ": got " << row[x]
                              << ", want " << expected[y * Size * 4 + x];
    }
    // Two of the four samples are not 1, so the reference gives 2 / 4 = 0.5 in the first channel
    // of the first texel. This ties the reference to the test's name.
    EXPECT_EQ(expected[0], 0.5f);
    context->Unmap(staging, 0);
}

// Our checksum over the system compiler's own containers.
TEST(Dx11BytecodeChecksumTest, EqualsTheSystemCompilersOnItsOutput)
{
    // Loads the system HLSL compiler by the file name d3dcompiler.h defines; without it the test
    // is skipped.
    HMODULE compiler = LoadLibraryA(D3DCOMPILER_DLL_A);
    if (!compiler)
        GTEST_SKIP() << "No " << D3DCOMPILER_DLL_A << " here";
    const auto compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")));
    ASSERT_NE(compile, nullptr);
    // One pixel shader and one vertex shader with a constant buffer and inputs, so the check runs
    // over two differently built containers.
    const struct {
        const char* Source;
        const char* Target;
    } cases[] = {
        {"float4 main() : SV_Target { return float4(1, 0, 0, 1); }", "ps_4_0"},
        {"cbuffer C : register(b0) { float4 m[4]; };\n"
         "float4 main(float3 p : POSITION, float4 c : TEXCOORD1, out float4 o : TEXCOORD0) : SV_Position\n"
         "{ o = c; return float4(dot(m[0].xyz, p), dot(m[1].xyz, p), 0, 1); }",
         "vs_4_0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        ID3DBlob* blob = nullptr;
        ID3DBlob* errors = nullptr;
        const HRESULT result =
            compile(c.Source, std::strlen(c.Source), nullptr, nullptr, nullptr, "main", c.Target, 0, 0, &blob, &errors);
        // The error text is not used; a failed compile shows up in the assertion below.
        if (errors)
            errors->Release();
        ASSERT_TRUE(SUCCEEDED(result) && blob);
        const auto* bytes = static_cast<const uint8_t*>(blob->GetBufferPointer());
        std::array<uint32_t, 4> checksum{};
        // A DXBC container starts with a four-byte magic followed by its 16-byte checksum, so the
        // computed value must equal bytes 4 to 19 of the compiler's own output.
        ASSERT_TRUE(dxbc::ComputeChecksum(bytes, blob->GetBufferSize(), checksum));
        EXPECT_EQ(std::memcmp(checksum.data(), bytes + 4, 16), 0);
        blob->Release();
    }
    FreeLibrary(compiler);
}

} // namespace
} // namespace mirzel
