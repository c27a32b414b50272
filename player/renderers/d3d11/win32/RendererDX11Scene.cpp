/*
 * Builds and drives a small 3D pass that draws cubes and textured quads on the Direct3D 11 window
 * renderer. InitializeSceneQuads creates a static cube vertex buffer and two dynamic constant
 * buffers, compiles both shader stages from 3DShader.hlsl, and makes an input layout and a
 * rasterizer state. SceneReady reports whether all seven objects exist, and every drawing method
 * checks it first. Callers run BeginSceneDrawing to bind the scene pipeline, together with the
 * renderer's shared blend, sampler, viewport and target state, and then call the cube or quad
 * draws. Each draw updates m_SceneBlocks, uploads both blocks whole and issues a non-indexed draw.
 */
#include "renderers/d3d11/win32/RendererDX11.h"

#include "logging/Log.h"
#include "renderers/d3d11/win32/ComRelease.h"

#include <d3dcompiler.h>

#include <cstring>
#include <string>

namespace dx11b {

namespace {

// Both scene stages compile with strict rules at the highest optimisation level.
constexpr UINT SceneCompileFlags = D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_OPTIMIZATION_LEVEL3;
// This is the byte stride for both the vertex buffer description and the input-assembler binding,
// so it must match the 32 bytes that the three input-layout elements take (12 + 12 + 8).
constexpr UINT SceneVertexStride = sizeof(scene::SceneVertex);

// Empty when the path has characters the ANSI code page cannot take.
std::wstring AnsiToWide(const std::string& text)
{
    // An empty string gives an empty result without calling the API, and CompileSceneStage then
    // treats that as a missing file.
    if (text.empty())
        return {};
    // The first pass only measures. Because the input length is explicit, the count excludes any
    // terminator, and the wstring holds exactly the converted characters.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    if (length <= 0)
        return {};
    // The second pass fills the buffer sized by the first.
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The compiled code, or null after the stage's message.
ID3DBlob* CompileSceneStage(const std::wstring& path, const char* entry, const char* target, const char* failure)
{
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // An empty path skips the compiler and takes the failure branch with no error blob, so it logs
    // the missing-file message.
    const HRESULT result = path.empty() ? E_INVALIDARG
                                        : D3DCompileFromFile(path.c_str(), nullptr, nullptr, entry, target,
                                                             SceneCompileFlags, 0, &code, &errors);
    if (FAILED(result)) {
        // Compiler diagnostics are appended after the stage's prefix, for example "Failed VS
        // compile: " followed by the blob's bytes.
        if (errors) {
            std::string text = failure;
            text.append(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
            Log(velmor::Logging::Critical, text);
        } else {
            Log(velmor::Logging::Critical, "Cannot find the shader file");
        }
        // Any partial code blob is dropped so that failure always returns null.
        SafeRelease(code);
    }
    // The error blob is released on both paths, and the caller owns the returned code blob.
    SafeRelease(errors);
    return code;
}

// Dynamic usage with CPU write access lets UploadWhole map the buffer with WRITE_DISCARD. On
// failure it logs and returns null, and SceneReady then reports false.
ID3D11Buffer* CreateDynamicConstants(ID3D11Device* device, UINT bytes)
{
    D3D11_BUFFER_DESC description{};
    description.ByteWidth = bytes;
    description.Usage = D3D11_USAGE_DYNAMIC;
    description.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    description.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(device->CreateBuffer(&description, nullptr, &buffer)))
        LogError("Failed to create constant buffer!");
    return buffer;
}

// WRITE_DISCARD replaces the buffer's contents, so each upload must write all of its bytes.
void UploadWhole(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const void* data, size_t bytes)
{
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // If the map fails, the upload is skipped and the buffer keeps what it held before.
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return;
    std::memcpy(mapped.pData, data, bytes);
    context->Unmap(buffer, 0);
}

} // namespace

// This releases all seven objects that SceneReady checks, so a rebuild starts from nothing.
void RendererDX11::ReleaseSceneResources()
{
    SafeRelease(m_SceneRasterizer);
    SafeRelease(m_SceneInputLayout);
    SafeRelease(m_ScenePixelShader);
    SafeRelease(m_SceneVertexShader);
    SafeRelease(m_ScenePixelConstants);
    SafeRelease(m_SceneVertexConstants);
    SafeRelease(m_CubeBuffer);
}

// Any creation step that failed leaves its object null, and the draw methods then do nothing.
bool RendererDX11::SceneReady() const
{
    return m_CubeBuffer && m_SceneVertexConstants && m_ScenePixelConstants && m_SceneVertexShader &&
           m_ScenePixelShader && m_SceneInputLayout && m_SceneRasterizer;
}

// The second parameter is unused. Failures stop partway and are only logged, and SceneReady then
// keeps every draw off.
void RendererDX11::InitializeSceneQuads(const char* shaderFolder, mirzel::RendererBackend*)
{
    if (!m_Device)
        return;
    // A second call builds everything again.
    ReleaseSceneResources();
    // The projection takes the window size at initialisation time.
    m_SceneBlocks.InitializeProjection(static_cast<float>(m_Params.Width), static_cast<float>(m_Params.Height));

    D3D11_BUFFER_DESC cube{};
    cube.ByteWidth = sizeof scene::CubeVertices;
    cube.Usage = D3D11_USAGE_DEFAULT;
    cube.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    cube.StructureByteStride = SceneVertexStride;
    // The cube geometry is supplied once at creation, and the CreateBuffer result is not checked
    // here; a null buffer fails SceneReady.
    const D3D11_SUBRESOURCE_DATA cubeData{scene::CubeVertices, 0, 0};
    m_Device->CreateBuffer(&cube, &cubeData, &m_CubeBuffer);
    m_SceneVertexConstants = CreateDynamicConstants(m_Device, sizeof(scene::VertexBlock));
    m_ScenePixelConstants = CreateDynamicConstants(m_Device, sizeof(scene::PixelBlock));

    // A null folder counts as empty, so the path becomes "/3DShader.hlsl". A path the ANSI code
    // page cannot convert becomes empty and fails to compile.
    const std::wstring path = AnsiToWide(std::string(shaderFolder ? shaderFolder : "") + "/3DShader.hlsl");
    ID3DBlob* vertexCode = CompileSceneStage(path, "VSShader", "vs_5_0", "Failed VS compile: ");
    if (!vertexCode)
        return;
    // If the pixel stage fails, the vertex blob is released before returning, so no blob leaks.
    ID3DBlob* pixelCode = CompileSceneStage(path, "PSShader", "ps_5_0", "Failed PS compile: ");
    if (!pixelCode) {
        SafeRelease(vertexCode);
        return;
    }
    // The && short-circuits: a failed vertex shader means no pixel shader is created.
    const bool shadersMade = SUCCEEDED(m_Device->CreateVertexShader(
                                 vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr,
                                 &m_SceneVertexShader)) &&
                             SUCCEEDED(m_Device->CreatePixelShader(pixelCode->GetBufferPointer(),
                                                                   pixelCode->GetBufferSize(), nullptr,
                                                                   &m_ScenePixelShader));
    if (shadersMade) {
        // Positions sit at offset 0, normals at 12 and texture coordinates at 24, and this order
        // must match SceneVertex and the vertex shader's input signature.
        const D3D11_INPUT_ELEMENT_DESC layout[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORDS", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
             0},
        };
        // The layout is checked against the vertex shader's bytecode, which is why the vertex blob
        // is kept until this point.
        if (FAILED(m_Device->CreateInputLayout(layout, 3, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                               &m_SceneInputLayout)))
            LogError("Failed to create input layout!");
        D3D11_RASTERIZER_DESC rasterizer{};
        rasterizer.FillMode = D3D11_FILL_SOLID;
        // With no culling, triangles of either winding are drawn.
        rasterizer.CullMode = D3D11_CULL_NONE;
        rasterizer.FrontCounterClockwise = FALSE;
        rasterizer.DepthClipEnable = FALSE;
        rasterizer.ScissorEnable = FALSE;
        rasterizer.MultisampleEnable = FALSE;
        rasterizer.AntialiasedLineEnable = FALSE;
        if (FAILED(m_Device->CreateRasterizerState(&rasterizer, &m_SceneRasterizer)))
            LogError("Failed to create rasterization state!");
    }
    SafeRelease(pixelCode);
    SafeRelease(vertexCode);
}

void RendererDX11::SetSceneCamera(const SceneCamera& camera)
{
    m_SceneBlocks.SetCamera(camera);
}

void RendererDX11::SetSceneVectors(const float first[3], const float second[3])
{
    m_SceneBlocks.SetVectors(first, second);
}

// Nothing is bound unless all scene objects exist and a back buffer view is available.
void RendererDX11::BeginSceneDrawing()
{
    if (!SceneReady() || !m_BackBufferView)
        return;
    m_Context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Context->IASetInputLayout(m_SceneInputLayout);
    const UINT stride = SceneVertexStride;
    const UINT offset = 0;
    m_Context->IASetVertexBuffers(0, 1, &m_CubeBuffer, &stride, &offset);
    m_Context->VSSetShader(m_SceneVertexShader, nullptr, 0);
    m_Context->PSSetShader(m_ScenePixelShader, nullptr, 0);
    m_Context->RSSetState(m_SceneRasterizer);
    m_Context->RSSetScissorRects(1, &m_Scissor);
    m_Context->RSSetViewports(1, &m_Viewport);
    m_Context->OMSetBlendState(m_PremultipliedBlend, nullptr, 0xffffffff);
    m_Context->OMSetRenderTargets(1, &m_BackBufferView, m_DepthView);
    // The vertex block binds to VS slot 0 and the pixel block to PS slot 1. The quad texture uses
    // PS slot 0, sampled with the point sampler.
    m_Context->VSSetConstantBuffers(0, 1, &m_SceneVertexConstants);
    m_Context->PSSetConstantBuffers(1, 1, &m_ScenePixelConstants);
    m_Context->PSSetSamplers(0, 1, &m_PointSampler);
}

// Each draw sends both blocks, even when only one of them changed.
void RendererDX11::UploadSceneBlocks()
{
    UploadWhole(m_Context, m_SceneVertexConstants, &m_SceneBlocks.Vertex(), sizeof(scene::VertexBlock));
    UploadWhole(m_Context, m_ScenePixelConstants, &m_SceneBlocks.Pixel(), sizeof(scene::PixelBlock));
}

void RendererDX11::DrawSceneCube(const float position[3], const float scale[3], const float colour[3])
{
    // The block is prepared before the readiness check, so the CPU-side state stays current even
    // when nothing is drawn.
    m_SceneBlocks.PrepareCube(position, scale, colour);
    if (!SceneReady())
        return;
    UploadSceneBlocks();
    m_Context->Draw(scene::CubeVertexCount, 0);
}

// The untyped view must be an ID3D11ShaderResourceView (or null). It is bound only for this one
// draw.
void RendererDX11::DrawSceneQuad(const float matrix[16], uint64_t valueA, uint64_t valueB, void* shaderResourceView)
{
    m_SceneBlocks.PrepareQuad(matrix, valueA, valueB);
    if (!SceneReady())
        return;
    auto* view = static_cast<ID3D11ShaderResourceView*>(shaderResourceView);
    m_Context->PSSetShaderResources(0, 1, &view);
    UploadSceneBlocks();
    m_Context->Draw(scene::QuadVertexCount, 0);
    // Unbinding slot 0 keeps the view out of later draws, where the same texture may be bound as a
    // render target.
    ID3D11ShaderResourceView* none = nullptr;
    m_Context->PSSetShaderResources(0, 1, &none);
}

} // namespace dx11b
