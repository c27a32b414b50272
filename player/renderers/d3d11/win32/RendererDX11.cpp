/*
 * Drives a Direct3D 11 renderer for one window. Initialize creates, in order, the device and swap
 * chain, the back-buffer and depth views, the full-window shaders and buffers, and the fixed
 * states; every later call works on those members. DrawTexture copies a texture over the whole
 * back buffer using one oversized triangle and premultiplied-alpha blending. DrawQuad draws
 * caller-supplied vertices with the same shaders. Resize rebuilds the views and leaves them null
 * if that fails, and the clears and draws that test m_BackBufferView then skip their work.
 * PrepareBackBuffer forwards debug-layer messages to the log.
 */
#include "renderers/d3d11/win32/RendererDX11.h"

#include "logging/Log.h"
#include "renderers/d3d11/RendererDX11Formats.h"
#include "renderers/d3d11/win32/ComRelease.h"

#include <d3dcompiler.h>

#include <cfloat>
#include <cstring>

namespace dx11b {

// The plain DxgiValue numbers must equal the system's DXGI enumerators; a mismatch stops the
// Windows build instead of producing textures of the wrong format.
static_assert(DxgiValue::R8G8B8A8Unorm == DXGI_FORMAT_R8G8B8A8_UNORM &&
              DxgiValue::R8G8B8A8UnormSrgb == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB &&
              DxgiValue::B8G8R8A8Unorm == DXGI_FORMAT_B8G8R8A8_UNORM &&
              DxgiValue::R16G16B16A16Float == DXGI_FORMAT_R16G16B16A16_FLOAT &&
              DxgiValue::R32G32B32A32Float == DXGI_FORMAT_R32G32B32A32_FLOAT &&
              DxgiValue::R10G10B10A2Unorm == DXGI_FORMAT_R10G10B10A2_UNORM && DxgiValue::R8Unorm == DXGI_FORMAT_R8_UNORM &&
              DxgiValue::R16Unorm == DXGI_FORMAT_R16_UNORM && DxgiValue::BC1Unorm == DXGI_FORMAT_BC1_UNORM &&
              DxgiValue::BC2Unorm == DXGI_FORMAT_BC2_UNORM && DxgiValue::BC3Unorm == DXGI_FORMAT_BC3_UNORM &&
              DxgiValue::BC4Unorm == DXGI_FORMAT_BC4_UNORM && DxgiValue::BC5Unorm == DXGI_FORMAT_BC5_UNORM &&
              DxgiValue::BC6HSf16 == DXGI_FORMAT_BC6H_SF16 && DxgiValue::BC7Unorm == DXGI_FORMAT_BC7_UNORM);

namespace {

// Strictness and optimization level 3.
constexpr UINT CompileFlags = D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_OPTIMIZATION_LEVEL3;
// Ties the flag combination to a fixed value, so changing either one fails the build.
static_assert(CompileFlags == 0x8800);

// One HLSL source holds every entry point, and Compile builds each entry from it separately.
// PShaderLinear raises all four channels, alpha included, to the power 1/Gamma: with a Gamma of
// 2.2, a sampled 0.5 becomes about 0.73.
constexpr char FullWindowShaderText[] = R"(Texture2D tex : register(t0);
SamplerState texSampler : register(s0);
cbuffer GammaCB : register(b0)
{
    float Gamma;
};
struct VSInput
{
    float4 position : POSITION;
    float2 texcoord : TEXCOORD0;
};
struct PSInput
{
    float4 position : SV_POSITION;
    float2 texcoord : TEXCOORD0;
};
PSInput VShader(VSInput input)
{
    PSInput output;
    output.position = input.position;
    output.texcoord = input.texcoord;
    return output;
}
float4 PShader(PSInput input) : SV_TARGET
{
    return tex.Sample(texSampler, input.texcoord);
}
float4 PShaderLinear(PSInput input) : SV_TARGET
{
    float4 color = tex.Sample(texSampler, input.texcoord);
    return pow(color, 1.0f / Gamma);
}
)";

// Position (x, y, z) and texture coordinate (u, v): one triangle over the window.
constexpr float FullWindowTriangle[15] = {-1, 1, 0, 0, 0, 3, 1, 0, 2, 0, -1, -3, 0, 0, 2};
// In the table above, the vertices are (-1,1) with uv (0,0), (3,1) with uv (2,0), and (-1,-3) with
// uv (0,2). The clip square -1..1 lies inside this triangle with uv 0..1 across it, so three
// indices cover the window and no pixel is drawn twice.
constexpr uint32_t TriangleIndices[3] = {0, 1, 2};
// Twenty bytes is five floats of four bytes each, the same size as one vertex in the input layout.
constexpr UINT TriangleStride = 20;

// The compiled code, or null after logging `failure` and the compiler's text.
ID3DBlob* Compile(const char* entry, const char* target, const char* failure)
{
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // Subtracting one from sizeof leaves the terminating null out of the source length.
    const HRESULT result = D3DCompile(FullWindowShaderText, sizeof FullWindowShaderText - 1, nullptr, nullptr,
                                      nullptr, entry, target, CompileFlags, 0, &code, &errors);
    if (FAILED(result)) {
        std::string text = failure;
        if (errors)
            text.append(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        LogError(text);
        // Any code blob is released on failure, so the caller only needs to test for null.
        SafeRelease(code);
    }
    // On success the error blob can still hold warnings; they are dropped with it.
    SafeRelease(errors);
    return code;
}

// Maps debug-layer severities onto log levels; message, info and any other severity fall through
// to Info.
int SeverityLevel(D3D11_MESSAGE_SEVERITY severity)
{
    switch (severity) {
    case D3D11_MESSAGE_SEVERITY_CORRUPTION:
        return velmor::Logging::Critical;
    case D3D11_MESSAGE_SEVERITY_ERROR:
        return velmor::Logging::Error;
    case D3D11_MESSAGE_SEVERITY_WARNING:
        return velmor::Logging::Warning;
    default:
        return velmor::Logging::Info;
    }
}

} // namespace

// The views are released before the texture they were made from.
ITexture11::~ITexture11()
{
    SafeRelease(RenderTargetView);
    SafeRelease(ShaderResourceView);
    SafeRelease(Texture);
}

IDepthStencil11::~IDepthStencil11()
{
    SafeRelease(View);
    SafeRelease(Texture);
}

RendererDX11::~RendererDX11()
{
    DestroyReadBackTextures();
    ReleaseSceneResources();
    SafeRelease(m_GammaBuffer);
    SafeRelease(m_DepthOff);
    SafeRelease(m_UnderBlend);
    SafeRelease(m_QuadBuffer);
    SafeRelease(m_PremultipliedBlend);
    SafeRelease(m_InputLayout);
    SafeRelease(m_PointSampler);
    SafeRelease(m_IndexBuffer);
    SafeRelease(m_TriangleBuffer);
    SafeRelease(m_LinearPixelShader);
    SafeRelease(m_PixelShader);
    SafeRelease(m_VertexShader);
    SafeRelease(m_DepthView);
    SafeRelease(m_DepthTexture);
    SafeRelease(m_BackBufferView);
    // ClearState unbinds everything the context still holds, so the releases below drop the last
    // references.
    if (m_Context)
        m_Context->ClearState();
    SafeRelease(m_Context);
    SafeRelease(m_InfoQueue);
    SafeRelease(m_Device);
    SafeRelease(m_SwapChain);
}

// The order matters: the device and context must exist before any view, shader or state can be
// made. If this returns false, whatever was already created is left for the destructor to release.
bool RendererDX11::Initialize(const RendererInitParams& params)
{
    m_Params = params;
    m_VSync = params.VSync;
    if (!CreateDeviceAndSwapChain())
        return false;
    if (!CreateBackBufferViews())
        return false;
    SetViewportAndScissor();
    m_Context->RSSetViewports(1, &m_Viewport);
    m_Context->RSSetScissorRects(1, &m_Scissor);
    if (!CreateFullWindowShaders())
        return false;
    CreateReadBackTextures();

    // Depth and stencil tests are both off here. DrawTexture binds this state so depth never
    // rejects the full-window triangle.
    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = FALSE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_LESS;
    depth.StencilEnable = FALSE;
    depth.StencilReadMask = 0;
    depth.StencilWriteMask = 0;
    depth.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_LESS};
    depth.BackFace = depth.FrontFace;
    if (FAILED(m_Device->CreateDepthStencilState(&depth, &m_DepthOff)))
        return false;

    D3D11_BUFFER_DESC gamma{};
    // Constant buffers are sized in multiples of 16 bytes, so the single float Gamma gets a
    // 16-byte buffer and only its first four bytes are written.
    gamma.ByteWidth = 16;
    gamma.Usage = D3D11_USAGE_DYNAMIC;
    gamma.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    gamma.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    // This failure is only logged. Initialize still returns true, with m_GammaBuffer left null.
    if (FAILED(m_Device->CreateBuffer(&gamma, nullptr, &m_GammaBuffer)))
        LogError("Failed to create constant buffer!");
    if (m_GammaBuffer) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // DYNAMIC usage with CPU write access is what allows Map with WRITE_DISCARD.
        if (SUCCEEDED(m_Context->Map(m_GammaBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            std::memcpy(mapped.pData, &m_Params.Gamma, sizeof(float));
            m_Context->Unmap(m_GammaBuffer, 0);
        }
    }
    return true;
}

bool RendererDX11::CreateDeviceAndSwapChain()
{
    // The swap chain has two buffers at the window's size, in the format chosen by the back-buffer
    // mode. CreateBackBufferViews reuses the same sample count for the depth texture.
    DXGI_SWAP_CHAIN_DESC chain{};
    chain.BufferDesc.Width = m_Params.Width;
    chain.BufferDesc.Height = m_Params.Height;
    chain.BufferDesc.RefreshRate = {60, 1};
    chain.BufferDesc.Format = static_cast<DXGI_FORMAT>(BackBufferDxgiFormat(m_Params.BackBufferFormat));
    chain.SampleDesc.Count = m_Params.SampleCount;
    chain.SampleDesc.Quality = D3D11_STANDARD_MULTISAMPLE_PATTERN;
    chain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chain.BufferCount = 2;
    chain.OutputWindow = static_cast<HWND>(m_Params.Window);
    chain.Windowed = m_Params.Windowed ? TRUE : FALSE;
    chain.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    chain.Flags = m_Params.Windowed ? 0 : DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

    // Feature levels run from 11_0 down to 9_3. The 4 passed below is this array's length, and
    // m_FeatureLevel receives the level the device actually got.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                        D3D_FEATURE_LEVEL_9_3};
    const D3D_DRIVER_TYPE drivers[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_SOFTWARE,
                                       D3D_DRIVER_TYPE_REFERENCE};
    bool created = false;
    // Driver types are tried in order, hardware first; the first success is recorded in
    // m_DriverType. After a failure, any objects returned partway are released so the next attempt
    // starts from null.
    for (D3D_DRIVER_TYPE driver : drivers) {
        const HRESULT result = D3D11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 4, 7, &chain,
                                                             &m_SwapChain, &m_Device, &m_FeatureLevel, &m_Context);
        if (SUCCEEDED(result)) {
            m_DriverType = driver;
            created = true;
            break;
        }
        SafeRelease(m_Context);
        SafeRelease(m_Device);
        SafeRelease(m_SwapChain);
    }
    if (!created) {
        LogError("Failed to create D3D 11 device!");
        return false;
    }
    // Only a device made with the debug layer answers; the queue is drained if present.
    m_Device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(&m_InfoQueue));

    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory1* factory = nullptr;
    bool associated = false;
    // Goes from device to adapter to factory to reach MakeWindowAssociation, which stops DXGI from
    // handling Alt+Enter for this window. A failure anywhere in this chain fails creation with the
    // same message as a failed device.
    if (SUCCEEDED(m_Device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice))) &&
        SUCCEEDED(dxgiDevice->GetAdapter(&adapter)) &&
        SUCCEEDED(adapter->GetParent(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        factory->MakeWindowAssociation(static_cast<HWND>(m_Params.Window), DXGI_MWA_NO_ALT_ENTER);
        associated = true;
    }
    // Any of these may still be null at this point; SafeRelease skips those.
    SafeRelease(factory);
    SafeRelease(adapter);
    SafeRelease(dxgiDevice);
    if (!associated) {
        LogError("Failed to create D3D 11 device!");
        return false;
    }
    return true;
}

bool RendererDX11::CreateBackBufferViews()
{
    ID3D11Texture2D* backBuffer = nullptr;
    if (FAILED(m_SwapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer)))) {
        LogError("Failed to get backbuffer!");
        return false;
    }
    const HRESULT viewResult = m_Device->CreateRenderTargetView(backBuffer, nullptr, &m_BackBufferView);
    // The view keeps its own reference to the back buffer, so the local reference is released
    // straight away.
    SafeRelease(backBuffer);
    if (FAILED(viewResult)) {
        LogError("Unable create back buffer view!");
        return false;
    }
    // A depth texture can only be bound alongside the back buffer if it matches it in size and
    // sample count.
    D3D11_TEXTURE2D_DESC depth{};
    depth.Width = m_Params.Width;
    depth.Height = m_Params.Height;
    depth.MipLevels = 1;
    depth.ArraySize = 1;
    depth.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depth.SampleDesc.Count = m_Params.SampleCount;
    depth.SampleDesc.Quality = D3D11_STANDARD_MULTISAMPLE_PATTERN;
    depth.Usage = D3D11_USAGE_DEFAULT;
    depth.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (FAILED(m_Device->CreateTexture2D(&depth, nullptr, &m_DepthTexture))) {
        LogError("Unable create depth stencil texture!");
        return false;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = depth.Format;
    // A multisampled texture needs the MS view dimension; with SampleCount 4, for example, this
    // picks TEXTURE2DMS.
    view.ViewDimension = depth.SampleDesc.Count == 1 ? D3D11_DSV_DIMENSION_TEXTURE2D : D3D11_DSV_DIMENSION_TEXTURE2DMS;
    if (FAILED(m_Device->CreateDepthStencilView(m_DepthTexture, &view, &m_DepthView))) {
        LogError("Unable create depth stencil view!");
        return false;
    }
    return true;
}

bool RendererDX11::CreateFullWindowShaders()
{
    ID3DBlob* vertexCode = Compile("VShader", "vs_5_0", "Failed VS compile: ");
    if (!vertexCode)
        return false;
    ID3DBlob* pixelCode = Compile("PShader", "ps_5_0", "Failed PS compile: ");
    // The linear shader is compiled only if the plain one succeeded, because both are required.
    ID3DBlob* linearCode = pixelCode ? Compile("PShaderLinear", "ps_5_0", "Failed PS compile: ") : nullptr;
    // failure holds the first creation error. The chain stops there, so any later objects stay
    // null.
    const char* failure = nullptr;
    if (!pixelCode || !linearCode) {
        // Already logged with the compiler's text.
    } else if (FAILED(m_Device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                                   nullptr, &m_VertexShader))) {
        failure = "Failed to create vertex shader!";
    } else if (FAILED(m_Device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr,
                                                  &m_PixelShader)) ||
               FAILED(m_Device->CreatePixelShader(linearCode->GetBufferPointer(), linearCode->GetBufferSize(),
                                                  nullptr, &m_LinearPixelShader))) {
        failure = "Failed to create pixel shader!";
    } else {
        D3D11_BUFFER_DESC vertices{};
        vertices.ByteWidth = sizeof FullWindowTriangle;
        vertices.Usage = D3D11_USAGE_DEFAULT;
        vertices.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        const D3D11_SUBRESOURCE_DATA vertexData{FullWindowTriangle, 0, 0};
        // The index description copies the vertex description and changes only the size and the
        // bind flag.
        D3D11_BUFFER_DESC indices = vertices;
        indices.ByteWidth = sizeof TriangleIndices;
        indices.BindFlags = D3D11_BIND_INDEX_BUFFER;
        const D3D11_SUBRESOURCE_DATA indexData{TriangleIndices, 0, 0};
        D3D11_SAMPLER_DESC sampler{};
        // Point filtering with wrap addressing; a MaxLOD of FLT_MAX keeps every mip level
        // reachable.
        sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
        sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
        sampler.MinLOD = 0.0f;
        sampler.MaxLOD = FLT_MAX;
        // Matches VSInput: POSITION is three floats at byte 0 and TEXCOORD is two floats at byte
        // 12, inside one 20-byte vertex.
        const D3D11_INPUT_ELEMENT_DESC layout[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        D3D11_BLEND_DESC blend{};
        // Premultiplied alpha computes src + dst × (1 − srcA). For example, a source of 0.4 with
        // alpha 0.5 over a destination of 1.0 gives 0.4 + 0.5 = 0.9.
        blend.RenderTarget[0] = {TRUE,
                                 D3D11_BLEND_ONE,
                                 D3D11_BLEND_INV_SRC_ALPHA,
                                 D3D11_BLEND_OP_ADD,
                                 D3D11_BLEND_ONE,
                                 D3D11_BLEND_INV_SRC_ALPHA,
                                 D3D11_BLEND_OP_ADD,
                                 D3D11_COLOR_WRITE_ENABLE_ALL};
        // The seven other render-target slots are set explicitly to blending off.
        for (int i = 1; i < 8; ++i)
            blend.RenderTarget[i] = {FALSE,
                                     D3D11_BLEND_ONE,
                                     D3D11_BLEND_ZERO,
                                     D3D11_BLEND_OP_ADD,
                                     D3D11_BLEND_ONE,
                                     D3D11_BLEND_ZERO,
                                     D3D11_BLEND_OP_ADD,
                                     D3D11_COLOR_WRITE_ENABLE_ALL};
        if (FAILED(m_Device->CreateBuffer(&vertices, &vertexData, &m_TriangleBuffer)))
            failure = "Failed to create vb!";
        else if (FAILED(m_Device->CreateBuffer(&indices, &indexData, &m_IndexBuffer)))
            failure = "Failed to create ib!";
        else if (FAILED(m_Device->CreateSamplerState(&sampler, &m_PointSampler)))
            failure = "Failed to create sampler!";
        else if (FAILED(m_Device->CreateInputLayout(layout, 2, vertexCode->GetBufferPointer(),
                                                    vertexCode->GetBufferSize(), &m_InputLayout)))
            failure = "Failed to create input layout!";
        else if (FAILED(m_Device->CreateBlendState(&blend, &m_PremultipliedBlend)))
            failure = "Failed to create blend state";
    }
    // When a compile failed, failure stays null, but the result is still false because of the null
    // blob.
    const bool built = pixelCode && linearCode && !failure;
    if (failure)
        LogError(failure);
    // The blobs are only needed during creation and are released on every path.
    SafeRelease(linearCode);
    SafeRelease(pixelCode);
    SafeRelease(vertexCode);
    return built;
}

// Covers the whole back buffer with a depth range of 0..1. This only stores the values; the caller
// must bind them.
void RendererDX11::SetViewportAndScissor()
{
    m_Viewport = D3D11_VIEWPORT{0.0f, 0.0f, static_cast<float>(m_Params.Width), static_cast<float>(m_Params.Height),
                                0.0f, 1.0f};
    m_Scissor = D3D11_RECT{0, 0, static_cast<LONG>(m_Params.Width), static_cast<LONG>(m_Params.Height)};
}

// Only the read-back textures are released here; the device objects live until the destructor.
void RendererDX11::Uninitialize()
{
    DestroyReadBackTextures();
}

void RendererDX11::Resize(uint32_t width, uint32_t height)
{
    // There is nothing to resize before a device has been created successfully.
    if (!m_SwapChain)
        return;
    DestroyReadBackTextures();
    D3D11_TEXTURE2D_DESC depthDesc{};
    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
    // The old descriptions are kept so the new depth texture repeats the old format, sample count
    // and view kind, with only width and height changed.
    const bool hadDepth = m_DepthTexture && m_DepthView;
    if (hadDepth) {
        m_DepthTexture->GetDesc(&depthDesc);
        m_DepthView->GetDesc(&viewDesc);
    }
    SafeRelease(m_DepthView);
    SafeRelease(m_DepthTexture);
    SafeRelease(m_BackBufferView);
    // ResizeBuffers fails while any reference to the old buffers remains, so the views are
    // released and the targets unbound first.
    m_Context->OMSetRenderTargets(0, nullptr, nullptr);
    // The new size is stored even if the resize fails, so the viewport and scissor still follow
    // it.
    m_Params.Width = width;
    m_Params.Height = height;
    bool rebuilt = SUCCEEDED(m_SwapChain->ResizeBuffers(
        1, width, height, static_cast<DXGI_FORMAT>(BackBufferDxgiFormat(m_Params.BackBufferFormat)), 0));
    ID3D11Texture2D* backBuffer = nullptr;
    // Each step runs only if the previous one succeeded.
    rebuilt = rebuilt &&
              SUCCEEDED(m_SwapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer))) &&
              SUCCEEDED(m_Device->CreateRenderTargetView(backBuffer, nullptr, &m_BackBufferView));
    SafeRelease(backBuffer);
    // If there was no depth view before, none is created now.
    if (rebuilt && hadDepth) {
        depthDesc.Width = width;
        depthDesc.Height = height;
        rebuilt = SUCCEEDED(m_Device->CreateTexture2D(&depthDesc, nullptr, &m_DepthTexture)) &&
                  SUCCEEDED(m_Device->CreateDepthStencilView(m_DepthTexture, &viewDesc, &m_DepthView));
    }
    if (!rebuilt) {
        // The draws check the views and skip the frame rather than bind nothing.
        SafeRelease(m_DepthView);
        SafeRelease(m_DepthTexture);
        SafeRelease(m_BackBufferView);
        LogError("Unable to resize the back buffer to ", width, "x", height, "!");
    } else {
        m_Context->OMSetRenderTargets(1, &m_BackBufferView, m_DepthView);
    }
    // The viewport and scissor are reset whether the rebuild succeeded or not.
    SetViewportAndScissor();
    m_Context->RSSetViewports(1, &m_Viewport);
    m_Context->RSSetScissorRects(1, &m_Scissor);
    CreateReadBackTextures();
}

void RendererDX11::PrepareBackBuffer()
{
    // Without the debug layer there is no queue and nothing to log.
    if (!m_InfoQueue)
        return;
    const UINT64 count = m_InfoQueue->GetNumStoredMessages();
    for (UINT64 i = 0; i < count; ++i) {
        SIZE_T size = 0;
        // The first call only asks for the message's size. The second call fills a buffer of that
        // size, and pDescription points into those same bytes.
        if (FAILED(m_InfoQueue->GetMessage(i, nullptr, &size)) || size == 0)
            continue;
        std::vector<unsigned char> bytes(size);
        auto* message = reinterpret_cast<D3D11_MESSAGE*>(bytes.data());
        if (FAILED(m_InfoQueue->GetMessage(i, message, &size)))
            continue;
        Log(SeverityLevel(message->Severity), std::string(message->pDescription, message->DescriptionByteLength));
    }
    // Messages are cleared after logging so each one is reported only once.
    m_InfoQueue->ClearStoredMessages();
}

void RendererDX11::ClearBackBuffer(const float colour[4])
{
    // Skips the frame when a failed resize has left no back-buffer view.
    if (!m_BackBufferView)
        return;
    m_Context->RSSetViewports(1, &m_Viewport);
    m_Context->RSSetScissorRects(1, &m_Scissor);
    // Passing null restores the default depth-stencil state.
    m_Context->OMSetDepthStencilState(nullptr, 0);
    m_Context->ClearRenderTargetView(m_BackBufferView, colour);
    // Depth is cleared to 1.0, the farthest value, and stencil to 0.
    if (m_DepthView)
        m_Context->ClearDepthStencilView(m_DepthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
}

void RendererDX11::ClearTexture(ITexture* texture, const float colour[4])
{
    auto* target = AsTexture11(texture);
    // Only this renderer's render-target textures have a view that can be cleared.
    if (!target || !target->RenderTargetView)
        return;
    // Leaves the texture bound as the only target, with no depth; later draws rebind whatever they
    // need.
    m_Context->OMSetRenderTargets(1, &target->RenderTargetView, nullptr);
    m_Context->RSSetViewports(1, &m_Viewport);
    m_Context->RSSetScissorRects(1, &m_Scissor);
    m_Context->OMSetDepthStencilState(nullptr, 0);
    m_Context->ClearRenderTargetView(target->RenderTargetView, colour);
}

// A null texture, or one from another renderer, binds a null view, which leaves no render target.
void RendererDX11::SetRenderTarget(ITexture* texture)
{
    auto* target = AsTexture11(texture);
    ID3D11RenderTargetView* view = target ? target->RenderTargetView : nullptr;
    m_Context->OMSetRenderTargets(1, &view, nullptr);
}

void RendererDX11::DrawTexture(ITexture* texture)
{
    auto* source = AsTexture11(texture);
    if (!source || !source->ShaderResourceView || !m_BackBufferView)
        return;
    // All pipeline state is set on every call rather than relying on what an earlier call left
    // bound.
    m_Context->OMSetBlendState(m_PremultipliedBlend, nullptr, 0xffffffff);
    m_Context->OMSetRenderTargets(1, &m_BackBufferView, m_DepthView);
    m_Context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Context->IASetInputLayout(m_InputLayout);
    m_Context->VSSetShader(m_VertexShader, nullptr, 0);
    // Format 52 is the one that TextureDxgiFormat maps to R8G8B8A8UnormSrgb. Those textures are
    // drawn with PShaderLinear, which raises each sample to 1/Gamma, and only that shader reads
    // the gamma buffer.
    if (source->Desc.Format == 52) {
        m_Context->PSSetConstantBuffers(0, 1, &m_GammaBuffer);
        m_Context->PSSetShader(m_LinearPixelShader, nullptr, 0);
    } else {
        m_Context->PSSetShader(m_PixelShader, nullptr, 0);
    }
    m_Context->PSSetSamplers(0, 1, &m_PointSampler);
    m_Context->PSSetShaderResources(0, 1, &source->ShaderResourceView);
    const UINT stride = TriangleStride;
    const UINT offset = 0;
    m_Context->IASetVertexBuffers(0, 1, &m_TriangleBuffer, &stride, &offset);
    m_Context->IASetIndexBuffer(m_IndexBuffer, DXGI_FORMAT_R32_UINT, 0);
    m_Context->RSSetViewports(1, &m_Viewport);
    m_Context->RSSetScissorRects(1, &m_Scissor);
    m_Context->OMSetDepthStencilState(m_DepthOff, 0);
    // Three indices draw the oversized triangle, and the scissor clips it to the window.
    m_Context->DrawIndexed(3, 0, 0);
    // Resets blending and unbinds slot t0, so the texture can be used as a render target
    // afterwards without also being bound for reading.
    m_Context->OMSetBlendState(nullptr, nullptr, 0xffffffff);
    ID3D11ShaderResourceView* none = nullptr;
    m_Context->PSSetShaderResources(0, 1, &none);
}

// Any earlier quad is released first, so a null pointer or a missing device leaves no quad and
// DrawQuad does nothing. The 60 bytes hold three 20-byte vertices in the full-window layout.
void RendererDX11::CreateQuadGeometry(const void* vertices60Bytes)
{
    SafeRelease(m_QuadBuffer);
    if (!vertices60Bytes || !m_Device)
        return;
    D3D11_BUFFER_DESC description{};
    description.ByteWidth = 60;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    const D3D11_SUBRESOURCE_DATA data{vertices60Bytes, 0, 0};
    // If creation fails, m_QuadBuffer stays null, with the same effect.
    m_Device->CreateBuffer(&description, &data, &m_QuadBuffer);
}

// Unlike DrawTexture, this sets no blend, depth-stencil or viewport state. It draws with whatever
// EnableBlending, DisableBlending and earlier calls left bound, and without a depth view.
void RendererDX11::DrawQuad(ITexture* texture)
{
    auto* source = AsTexture11(texture);
    if (!source || !source->ShaderResourceView || !m_BackBufferView || !m_QuadBuffer)
        return;
    m_Context->OMSetRenderTargets(1, &m_BackBufferView, nullptr);
    m_Context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Context->IASetInputLayout(m_InputLayout);
    m_Context->VSSetShader(m_VertexShader, nullptr, 0);
    m_Context->PSSetShader(m_PixelShader, nullptr, 0);
    m_Context->PSSetSamplers(0, 1, &m_PointSampler);
    m_Context->PSSetShaderResources(0, 1, &source->ShaderResourceView);
    const UINT stride = TriangleStride;
    const UINT offset = 0;
    m_Context->IASetVertexBuffers(0, 1, &m_QuadBuffer, &stride, &offset);
    m_Context->IASetIndexBuffer(m_IndexBuffer, DXGI_FORMAT_R32_UINT, 0);
    // The shared index buffer's three indices select the quad buffer's three vertices.
    m_Context->DrawIndexed(3, 0, 0);
}

void RendererDX11::CreateBlendState()
{
    if (!m_Device)
        return;
    SafeRelease(m_UnderBlend);
    D3D11_BLEND_DESC blend{};
    // Under-blending computes src × (1 − dstA) + dst × dstA, so new pixels show only where the
    // target is still transparent. For example, over a destination alpha of 0.75, a source of 1.0
    // adds 0.25.
    blend.RenderTarget[0] = {TRUE,
                             D3D11_BLEND_INV_DEST_ALPHA,
                             D3D11_BLEND_DEST_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             D3D11_BLEND_INV_DEST_ALPHA,
                             D3D11_BLEND_DEST_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             D3D11_COLOR_WRITE_ENABLE_ALL};
    m_Device->CreateBlendState(&blend, &m_UnderBlend);
}

void RendererDX11::EnableBlending()
{
    // Until CreateBlendState has run, m_UnderBlend is null, which binds the default state with
    // blending off.
    m_Context->OMSetBlendState(m_UnderBlend, nullptr, 0xffffffff);
}

void RendererDX11::DisableBlending()
{
    m_Context->OMSetBlendState(nullptr, nullptr, 0xffffffff);
}

void RendererDX11::Present()
{
    // A sync interval of 1 waits for one vertical blank; 0 presents at once.
    if (m_SwapChain)
        m_SwapChain->Present(m_VSync ? 1 : 0, 0);
}

} // namespace dx11b
