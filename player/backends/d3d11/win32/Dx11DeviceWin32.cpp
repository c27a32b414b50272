/*
 * Implements the device seam on top of a Direct3D 11 device and its immediate context. Every
 * Dx11Resource handle is simply the COM interface pointer reinterpreted. Each Create method
 * returns a handle that owns one reference, or nullptr if creation fails, and Release drops that
 * reference. The constructor stores the device pointer as given, takes a reference to the
 * immediate context, and asks that context for an optional annotation interface. Every bind,
 * update, copy, map, query, draw and dispatch call then goes through that context. The seam's
 * description enums are cast straight to D3D11 and DXGI enums, so their numeric values must match.
 */
#include "d3d11/win32/Dx11DeviceWin32.h"

#include <d3d11.h>
#include <d3d11_1.h>

#include <cstring>

namespace mirzel::dx11 {
namespace {

// Every Dx11Resource this seam hands out is an ID3D11Resource.
ID3D11Buffer* AsBuffer(Dx11Resource* resource)
{
    // Valid only because the handle is the ID3D11Buffer pointer itself; no conversion or reference
    // counting takes place.
    return reinterpret_cast<ID3D11Buffer*>(resource);
}

// Relies on each D3D11 interface deriving singly from IUnknown, so a pointer to a derived
// interface is also a valid pointer to each of its bases, such as ID3D11Resource or IUnknown.
template <typename T> T* As(Dx11Resource* resource)
{
    return reinterpret_cast<T*>(resource);
}

// The inverse of As: it exposes a COM pointer as an opaque handle and leaves its reference count
// untouched.
template <typename T> Dx11Resource* Handed(T* object)
{
    return reinterpret_cast<Dx11Resource*>(object);
}

// Read-back buffers are staging resources, which D3D11 does not allow to be bound to the pipeline,
// so they get no bind flags.
UINT BindFlags(BufferBinding binding)
{
    switch (binding) {
    case BufferBinding::ReadBack:
        return 0;
    case BufferBinding::Vertex:
        return D3D11_BIND_VERTEX_BUFFER;
    case BufferBinding::Index:
        return D3D11_BIND_INDEX_BUFFER;
    case BufferBinding::Constant:
        return D3D11_BIND_CONSTANT_BUFFER;
    }
    // Reached only for values outside the enum; such a buffer can be bound to nothing.
    return 0;
}

} // namespace

// GetImmediateContext adds a reference that the destructor releases. On failure QueryInterface
// leaves m_Annotation null, and BeginEvent and EndEvent then do nothing.
Dx11DeviceWin32::Dx11DeviceWin32(ID3D11Device* device)
    : m_Device(device)
{
    m_Device->GetImmediateContext(&m_Context);
    if (m_Context)
        m_Context->QueryInterface(__uuidof(ID3DUserDefinedAnnotation), reinterpret_cast<void**>(&m_Annotation));
}

// Releases only the two interfaces the constructor acquired, in reverse order; the device pointer
// is left alone.
Dx11DeviceWin32::~Dx11DeviceWin32()
{
    if (m_Annotation)
        m_Annotation->Release();
    if (m_Context)
        m_Context->Release();
}

// Picks the usage from the binding first and then from the access mode. ReadBack always becomes a
// CPU-readable staging buffer, whatever its access. WriteDiscard becomes a dynamic buffer for
// MapWriteDiscard. Anything else becomes a default buffer, filled through UpdateBuffer or
// UpdateWholeBuffer. No initial data is supplied.
Dx11Resource* Dx11DeviceWin32::CreateBuffer(const BufferDescription& description)
{
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = description.ByteSize;
    desc.BindFlags = BindFlags(description.Binding);
    if (description.Binding == BufferBinding::ReadBack) {
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    } else if (description.Access == BufferAccess::WriteDiscard) {
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    } else {
        desc.Usage = D3D11_USAGE_DEFAULT;
    }
    ID3D11Buffer* buffer = nullptr;
    // D3D11 rejects, for example, a constant buffer whose ByteSize is not a multiple of 16; that
    // case also ends in nullptr here.
    if (FAILED(m_Device->CreateBuffer(&desc, nullptr, &buffer)))
        return nullptr;
    return reinterpret_cast<Dx11Resource*>(buffer);
}

// A null handle is ignored. Any other handle is a COM object, so IUnknown::Release is correct for
// every kind.
void Dx11DeviceWin32::Release(Dx11Resource* resource)
{
    if (resource)
        reinterpret_cast<IUnknown*>(resource)->Release();
}

// Meant for buffers created with BufferAccess::WriteDiscard. The old contents are discarded, so
// the caller must write everything it needs and then call Unmap before the buffer is used. Returns
// nullptr when Map fails.
void* Dx11DeviceWin32::MapWriteDiscard(Dx11Resource* buffer)
{
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(m_Context->Map(AsBuffer(buffer), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return nullptr;
    return mapped.pData;
}

void Dx11DeviceWin32::Unmap(Dx11Resource* buffer)
{
    m_Context->Unmap(AsBuffer(buffer), 0);
}

void Dx11DeviceWin32::UpdateBuffer(Dx11Resource* buffer, const void* data, uint32_t byteCount)
{
    // For a buffer the box's x range is in bytes: byteCount 64 gives the range [0, 64), so the
    // update covers the first 64 bytes and the pitches are ignored.
    const D3D11_BOX box{0, 0, 0, byteCount, 1, 1};
    m_Context->UpdateSubresource(AsBuffer(buffer), 0, &box, data, 0, 0);
}

// Only render target 0 is filled in. The zeroed desc leaves independent blending and
// alpha-to-coverage off, and in that case D3D11 applies the target 0 settings to every bound
// target.
Dx11Resource* Dx11DeviceWin32::CreateBlendState(const BlendDescription& description)
{
    D3D11_BLEND_DESC desc{};
    D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
    target.BlendEnable = description.Enable;
    target.SrcBlend = D3D11_BLEND(description.SourceColor);
    target.DestBlend = D3D11_BLEND(description.DestinationColor);
    target.BlendOp = D3D11_BLEND_OP(description.ColorOperation);
    target.SrcBlendAlpha = D3D11_BLEND(description.SourceAlpha);
    target.DestBlendAlpha = D3D11_BLEND(description.DestinationAlpha);
    target.BlendOpAlpha = D3D11_BLEND_OP(description.AlphaOperation);
    target.RenderTargetWriteMask = description.WriteMask;
    ID3D11BlendState* state = nullptr;
    if (FAILED(m_Device->CreateBlendState(&desc, &state)))
        return nullptr;
    return reinterpret_cast<Dx11Resource*>(state);
}

Dx11Resource* Dx11DeviceWin32::CreateDepthStencilState(const DepthStencilDescription& description)
{
    // Converts one seam stencil face into its D3D11 form, so that both faces go through the same
    // mapping.
    const auto face = [](const StencilFaceDescription& from) {
        D3D11_DEPTH_STENCILOP_DESC to{};
        to.StencilFailOp = D3D11_STENCIL_OP(from.FailOperation);
        to.StencilDepthFailOp = D3D11_STENCIL_OP(from.DepthFailOperation);
        to.StencilPassOp = D3D11_STENCIL_OP(from.PassOperation);
        to.StencilFunc = D3D11_COMPARISON_FUNC(from.Comparison);
        return to;
    };
    D3D11_DEPTH_STENCIL_DESC desc{};
    desc.DepthEnable = description.DepthEnable;
    // D3D11 takes a write mask rather than a flag, so the boolean becomes either ALL or ZERO.
    desc.DepthWriteMask = description.DepthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = D3D11_COMPARISON_FUNC(description.DepthComparison);
    desc.StencilEnable = description.StencilEnable;
    desc.StencilReadMask = description.StencilReadMask;
    desc.StencilWriteMask = description.StencilWriteMask;
    desc.FrontFace = face(description.Front);
    desc.BackFace = face(description.Back);
    ID3D11DepthStencilState* state = nullptr;
    if (FAILED(m_Device->CreateDepthStencilState(&desc, &state)))
        return nullptr;
    return reinterpret_cast<Dx11Resource*>(state);
}

// Always a single-slice 2D texture with sample quality 0. Staging textures get CPU read access and
// no bind flags, which makes them targets for copies and MapRead. All other textures are
// default-usage and get one bind flag for each role requested.
Dx11Resource* Dx11DeviceWin32::CreateTexture(const TextureDescription& description, const LevelData* initial)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = description.Width;
    desc.Height = description.Height;
    desc.MipLevels = description.MipLevels;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT(description.Format);
    desc.SampleDesc.Count = description.SampleCount;
    if (description.Staging) {
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    } else {
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = (description.ShaderResource ? D3D11_BIND_SHADER_RESOURCE : 0) |
                         (description.RenderTarget ? D3D11_BIND_RENDER_TARGET : 0) |
                         (description.UnorderedAccess ? D3D11_BIND_UNORDERED_ACCESS : 0) |
                         (description.DepthStencil ? D3D11_BIND_DEPTH_STENCIL : 0);
    }
    // Zero-initialised; only min(MipLevels, MaxInitialLevels) entries are copied from the caller,
    // one per mip level, taking its data pointer and pitches.
    D3D11_SUBRESOURCE_DATA levels[MaxInitialLevels]{};
    if (initial) {
        for (uint32_t level = 0; level < description.MipLevels && level < MaxInitialLevels; ++level)
            levels[level] = {initial[level].Data, initial[level].RowPitch, initial[level].SlicePitch};
    }
    ID3D11Texture2D* texture = nullptr;
    // Passes nullptr rather than the array when there is no initial data, so the texture is
    // created with undefined contents.
    if (FAILED(m_Device->CreateTexture2D(&desc, initial ? levels : nullptr, &texture)))
        return nullptr;
    return Handed(texture);
}

// A UINT(-1) level count exposes every mip from level 0 down. Multisampled views have no mip
// fields, so those are left zeroed.
Dx11Resource* Dx11DeviceWin32::CreateShaderResourceView(Dx11Resource* texture, DxgiFormat format, bool multisampled)
{
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT(format);
    if (multisampled) {
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    } else {
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MostDetailedMip = 0;
        desc.Texture2D.MipLevels = UINT(-1);
    }
    ID3D11ShaderResourceView* view = nullptr;
    if (FAILED(m_Device->CreateShaderResourceView(As<ID3D11Resource>(texture), &desc, &view)))
        return nullptr;
    return Handed(view);
}

Dx11Resource* Dx11DeviceWin32::CreateRenderTargetView(Dx11Resource* texture, DxgiFormat format, bool multisampled)
{
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT(format);
    // The zeroed desc leaves MipSlice at 0, so a non-multisampled view always targets the top
    // level.
    desc.ViewDimension = multisampled ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
    ID3D11RenderTargetView* view = nullptr;
    if (FAILED(m_Device->CreateRenderTargetView(As<ID3D11Resource>(texture), &desc, &view)))
        return nullptr;
    return Handed(view);
}

Dx11Resource* Dx11DeviceWin32::CreateUnorderedAccessView(Dx11Resource* texture, DxgiFormat format)
{
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT(format);
    // Mip slice 0 comes from the zeroed desc.
    desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    ID3D11UnorderedAccessView* view = nullptr;
    if (FAILED(m_Device->CreateUnorderedAccessView(As<ID3D11Resource>(texture), &desc, &view)))
        return nullptr;
    return Handed(view);
}

Dx11Resource* Dx11DeviceWin32::CreateDepthStencilView(Dx11Resource* texture, bool multisampled)
{
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
    // The format is fixed at D24S8, so the texture passed in must have that format or a compatible
    // one.
    desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    desc.ViewDimension = multisampled ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView* view = nullptr;
    if (FAILED(m_Device->CreateDepthStencilView(As<ID3D11Resource>(texture), &desc, &view)))
        return nullptr;
    return Handed(view);
}

Dx11Resource* Dx11DeviceWin32::CreateSampler(const SamplerDescription& description)
{
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER(description.Filter);
    desc.AddressU = D3D11_TEXTURE_ADDRESS_MODE(description.AddressU);
    desc.AddressV = D3D11_TEXTURE_ADDRESS_MODE(description.AddressV);
    // Only 2D textures are sampled here, so W gets a fixed clamp. The anisotropy value only
    // matters for anisotropic filters, and a MaxLOD of FLT_MAX leaves every mip level reachable.
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MipLODBias = 0.0f;
    desc.MaxAnisotropy = 0;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    desc.MinLOD = 0.0f;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    ID3D11SamplerState* state = nullptr;
    if (FAILED(m_Device->CreateSamplerState(&desc, &state)))
        return nullptr;
    return Handed(state);
}

Dx11Resource* Dx11DeviceWin32::CreateQuery(QueryKind kind)
{
    D3D11_QUERY_DESC desc{};
    // Any kind other than TimestampDisjoint yields a plain timestamp query.
    desc.Query = kind == QueryKind::TimestampDisjoint ? D3D11_QUERY_TIMESTAMP_DISJOINT : D3D11_QUERY_TIMESTAMP;
    ID3D11Query* query = nullptr;
    if (FAILED(m_Device->CreateQuery(&desc, &query)))
        return nullptr;
    return Handed(query);
}

// No class linkage is used. The bytecode must belong to the requested stage, and an unknown stage
// returns nullptr.
Dx11Resource* Dx11DeviceWin32::CreateShader(ShaderStage stage, const void* bytecode, uint32_t size)
{
    switch (stage) {
    case ShaderStage::Vertex: {
        ID3D11VertexShader* shader = nullptr;
        return SUCCEEDED(m_Device->CreateVertexShader(bytecode, size, nullptr, &shader)) ? Handed(shader) : nullptr;
    }
    case ShaderStage::Pixel: {
        ID3D11PixelShader* shader = nullptr;
        return SUCCEEDED(m_Device->CreatePixelShader(bytecode, size, nullptr, &shader)) ? Handed(shader) : nullptr;
    }
    case ShaderStage::Compute: {
        ID3D11ComputeShader* shader = nullptr;
        return SUCCEEDED(m_Device->CreateComputeShader(bytecode, size, nullptr, &shader)) ? Handed(shader) : nullptr;
    }
    }
    return nullptr;
}

Dx11Resource* Dx11DeviceWin32::CreateInputLayout(InputLayoutKind kind, const void* bytecode, uint32_t size)
{
    constexpr D3D11_INPUT_CLASSIFICATION Vertex = D3D11_INPUT_PER_VERTEX_DATA;
    // Offsets are in bytes within slot 0. POSITION is a float3 at 0 taking 12 bytes, TEXCOORD0 is
    // four bytes at 12, and TEXCOORD1 is a float4 at 16, so each vertex spans 32 bytes;
    // SetVertexBuffers must pass a matching stride.
    static const D3D11_INPUT_ELEMENT_DESC Standard[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, Vertex, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 12, Vertex, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, Vertex, 0},
    };
    // Slot 0 holds per-vertex float4 positions. Slot 1 holds one four-byte element per instance,
    // advancing once per instance because the step rate is 1.
    static const D3D11_INPUT_ELEMENT_DESC InstancedPath[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, Vertex, 0},
        {"VS_SEMANTIC_INSTANCED", 0, DXGI_FORMAT_R8G8B8A8_UINT, 1, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1},
    };
    static const D3D11_INPUT_ELEMENT_DESC Glyph[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, Vertex, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 12, Vertex, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, Vertex, 0},
        {"TEXCOORD", 2, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, Vertex, 0},
    };
    // The elements span 16 + 16 + 8 + 8 + 4 = 52 bytes per vertex.
    static const D3D11_INPUT_ELEMENT_DESC FillPathAtlas[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, Vertex, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, Vertex, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 32, Vertex, 0},
        {"TEXCOORD", 2, DXGI_FORMAT_R32G32_FLOAT, 0, 40, Vertex, 0},
        {"TEXCOORD", 3, DXGI_FORMAT_R8G8B8A8_UINT, 0, 48, Vertex, 0},
    };
    const D3D11_INPUT_ELEMENT_DESC* elements = Standard;
    // Each count must equal the length of the array it goes with. The bytecode must be the vertex
    // shader's, whose input signature has to accept these semantics or creation fails.
    UINT count = 3;
    switch (kind) {
    case InputLayoutKind::Standard:
        break;
    case InputLayoutKind::InstancedPath:
        elements = InstancedPath;
        count = 2;
        break;
    case InputLayoutKind::Glyph:
        elements = Glyph;
        count = 4;
        break;
    case InputLayoutKind::FillPathAtlas:
        elements = FillPathAtlas;
        count = 5;
        break;
    }
    ID3D11InputLayout* layout = nullptr;
    if (FAILED(m_Device->CreateInputLayout(elements, count, bytecode, size, &layout)))
        return nullptr;
    return Handed(layout);
}

// A single shared state: solid fill, no culling, depth clipping on. The scissor test is on, so
// draws are clipped to the rectangle set by SetScissor.
Dx11Resource* Dx11DeviceWin32::CreateRasterizerState()
{
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_NONE;
    desc.FrontCounterClockwise = FALSE;
    desc.DepthClipEnable = TRUE;
    desc.ScissorEnable = TRUE;
    ID3D11RasterizerState* state = nullptr;
    if (FAILED(m_Device->CreateRasterizerState(&desc, &state)))
        return nullptr;
    return Handed(state);
}

void Dx11DeviceWin32::AddReference(Dx11Resource* object)
{
    // Each AddReference must be balanced by one Release.
    As<IUnknown>(object)->AddRef();
}

Dx11Resource* Dx11DeviceWin32::TextureOfView(Dx11Resource* view)
{
    ID3D11Resource* resource = nullptr;
    // GetResource adds a reference, so the caller owns the returned texture handle and must
    // Release it.
    As<ID3D11View>(view)->GetResource(&resource);
    return Handed(resource);
}

uint32_t Dx11DeviceWin32::TextureMipLevels(Dx11Resource* texture)
{
    D3D11_TEXTURE2D_DESC desc{};
    As<ID3D11Texture2D>(texture)->GetDesc(&desc);
    // Reports the real number of levels, which may be larger than a MipLevels of 0 given at
    // creation, since D3D11 treats 0 as a full chain.
    return desc.MipLevels;
}

void Dx11DeviceWin32::SetDebugName(Dx11Resource* object, const char* name, uint32_t length)
{
    auto* child = As<ID3D11DeviceChild>(object);
    // WKPDID_D3DDebugObjectName, spelt out so no GUID library is needed.
    static const GUID DebugObjectName = {0x429b8c22, 0x9188, 0x4b0c, {0x87, 0x42, 0xac, 0xb0, 0xbf, 0x85, 0xc2, 0x00}};
    // Clears any earlier name first, so that setting a name of a different length replaces it. The
    // name is passed with an explicit length and need not be null-terminated.
    child->SetPrivateData(DebugObjectName, 0, nullptr);
    child->SetPrivateData(DebugObjectName, length, name);
}

uint32_t Dx11DeviceWin32::FeatureLevel()
{
    // Returns the raw D3D_FEATURE_LEVEL value, for example 0xb000 for level 11_0.
    return uint32_t(m_Device->GetFeatureLevel());
}

void Dx11DeviceWin32::UpdateTexture(Dx11Resource* texture, uint32_t level, const TexelBox& box, const void* data,
                                    uint32_t rowPitch)
{
    // Right and bottom are exclusive, so Left 0 and Right 16 cover 16 texels. The depth range [0,
    // 1) selects the one slice. Because there is a single array slice, the subresource index
    // equals the mip level.
    const D3D11_BOX region{box.Left, box.Top, 0, box.Right, box.Bottom, 1};
    m_Context->UpdateSubresource(As<ID3D11Resource>(texture), level, &region, data, rowPitch, 0);
}

void Dx11DeviceWin32::UpdateWholeBuffer(Dx11Resource* buffer, const void* data)
{
    // A null box updates the whole buffer, so data must hold at least the buffer's full byte size.
    m_Context->UpdateSubresource(As<ID3D11Resource>(buffer), 0, nullptr, data, 0, 0);
}

void Dx11DeviceWin32::CopyTextureRegion(Dx11Resource* destination, uint32_t destinationLevel, uint32_t x, uint32_t y,
                                        Dx11Resource* source, uint32_t sourceLevel, const TexelBox& box)
{
    const D3D11_BOX region{box.Left, box.Top, 0, box.Right, box.Bottom, 1};
    // The source box is copied to (x, y) at z 0 in the chosen destination level.
    m_Context->CopySubresourceRegion(As<ID3D11Resource>(destination), destinationLevel, x, y, 0,
                                     As<ID3D11Resource>(source), sourceLevel, &region);
}

void Dx11DeviceWin32::CopyResource(Dx11Resource* destination, Dx11Resource* source)
{
    // D3D11 requires both resources to have matching dimensions and compatible formats.
    m_Context->CopyResource(As<ID3D11Resource>(destination), As<ID3D11Resource>(source));
}

void Dx11DeviceWin32::ResolveTexture(Dx11Resource* destination, Dx11Resource* source, DxgiFormat format)
{
    // Resolves subresource 0 of the multisampled source into subresource 0 of the single-sampled
    // destination.
    m_Context->ResolveSubresource(As<ID3D11Resource>(destination), 0, As<ID3D11Resource>(source), 0,
                                  DXGI_FORMAT(format));
}

bool Dx11DeviceWin32::MapRead(Dx11Resource* resource, uint32_t subresource, MappedSubresource& mapped)
{
    D3D11_MAPPED_SUBRESOURCE result{};
    // With no flags, Map waits until the GPU has finished writing the staging resource. The row
    // pitch is returned because rows may be padded beyond width times texel size.
    if (FAILED(m_Context->Map(As<ID3D11Resource>(resource), subresource, D3D11_MAP_READ, 0, &result)))
        return false;
    mapped = {result.pData, result.RowPitch};
    return true;
}

void Dx11DeviceWin32::UnmapSubresource(Dx11Resource* resource, uint32_t subresource)
{
    // Must follow each successful MapRead for the same subresource before the resource is used by
    // the GPU again.
    m_Context->Unmap(As<ID3D11Resource>(resource), subresource);
}

void Dx11DeviceWin32::BeginQuery(Dx11Resource* query)
{
    // Used for disjoint queries, which bracket the work between BeginQuery and EndQuery; timestamp
    // queries take only EndQuery.
    m_Context->Begin(As<ID3D11Asynchronous>(query));
}

void Dx11DeviceWin32::EndQuery(Dx11Resource* query)
{
    m_Context->End(As<ID3D11Asynchronous>(query));
}

QueryStatus Dx11DeviceWin32::GetQueryData(Dx11Resource* query, void* data, uint32_t size)
{
    // With flags 0, GetData may flush the context. Size must equal the query's data size, for
    // example 8 bytes for a timestamp.
    const HRESULT result = m_Context->GetData(As<ID3D11Asynchronous>(query), data, size, 0);
    if (result == S_OK)
        return QueryStatus::Ready;
    // S_FALSE means the result is not available yet; every other failure code is reported as
    // Failed.
    return result == S_FALSE ? QueryStatus::NotReady : QueryStatus::Failed;
}

void Dx11DeviceWin32::SetShader(ShaderStage stage, Dx11Resource* shader)
{
    // A null shader unbinds the stage, and no class instances are passed.
    switch (stage) {
    case ShaderStage::Vertex:
        return m_Context->VSSetShader(As<ID3D11VertexShader>(shader), nullptr, 0);
    case ShaderStage::Pixel:
        return m_Context->PSSetShader(As<ID3D11PixelShader>(shader), nullptr, 0);
    case ShaderStage::Compute:
        return m_Context->CSSetShader(As<ID3D11ComputeShader>(shader), nullptr, 0);
    }
}

void Dx11DeviceWin32::SetInputLayout(Dx11Resource* layout)
{
    m_Context->IASetInputLayout(As<ID3D11InputLayout>(layout));
}

void Dx11DeviceWin32::SetBlendState(Dx11Resource* state)
{
    const FLOAT factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The blend factor only matters for blend modes that use it. The all-ones mask enables every
    // sample.
    m_Context->OMSetBlendState(As<ID3D11BlendState>(state), factor, 0xFFFFFFFFu);
}

void Dx11DeviceWin32::SetRasterizerState(Dx11Resource* state)
{
    m_Context->RSSetState(As<ID3D11RasterizerState>(state));
}

void Dx11DeviceWin32::SetDepthStencilState(Dx11Resource* state, uint8_t stencilReference)
{
    m_Context->OMSetDepthStencilState(As<ID3D11DepthStencilState>(state), stencilReference);
}

void Dx11DeviceWin32::SetTriangleListTopology()
{
    m_Context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

void Dx11DeviceWin32::SetConstantBuffers(ShaderStage stage, uint32_t first, uint32_t count,
                                         Dx11Resource* const* buffers)
{
    // A valid reinterpretation because each handle in the array is the buffer pointer itself.
    auto* const* list = reinterpret_cast<ID3D11Buffer* const*>(buffers);
    switch (stage) {
    case ShaderStage::Vertex:
        return m_Context->VSSetConstantBuffers(first, count, list);
    case ShaderStage::Pixel:
        return m_Context->PSSetConstantBuffers(first, count, list);
    case ShaderStage::Compute:
        return m_Context->CSSetConstantBuffers(first, count, list);
    }
}

void Dx11DeviceWin32::SetIndexBuffer(Dx11Resource* buffer, DxgiFormat format)
{
    m_Context->IASetIndexBuffer(As<ID3D11Buffer>(buffer), DXGI_FORMAT(format), 0);
}

void Dx11DeviceWin32::SetVertexBuffers(uint32_t count, Dx11Resource* const* buffers, const uint32_t* strides)
{
    // Every buffer is bound at offset 0. A count larger than the slot count is ignored without
    // binding anything.
    static const UINT Offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    if (count > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT)
        return;
    m_Context->IASetVertexBuffers(0, count, reinterpret_cast<ID3D11Buffer* const*>(buffers), strides, Offsets);
}

void Dx11DeviceWin32::SetShaderResources(ShaderStage stage, uint32_t first, uint32_t count, Dx11Resource* const* views)
{
    auto* const* list = reinterpret_cast<ID3D11ShaderResourceView* const*>(views);
    switch (stage) {
    case ShaderStage::Vertex:
        return m_Context->VSSetShaderResources(first, count, list);
    case ShaderStage::Pixel:
        return m_Context->PSSetShaderResources(first, count, list);
    case ShaderStage::Compute:
        return m_Context->CSSetShaderResources(first, count, list);
    }
}

void Dx11DeviceWin32::SetSamplers(uint32_t first, uint32_t count, Dx11Resource* const* samplers)
{
    // Samplers are bound to the pixel stage only.
    m_Context->PSSetSamplers(first, count, reinterpret_cast<ID3D11SamplerState* const*>(samplers));
}

void Dx11DeviceWin32::SetUnorderedAccessView(Dx11Resource* view)
{
    auto* uav = As<ID3D11UnorderedAccessView>(view);
    // Binds compute UAV slot 0. A null initial-count array leaves any append or consume counters
    // unchanged.
    m_Context->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
}

void Dx11DeviceWin32::SetRenderTarget(Dx11Resource* renderTarget, Dx11Resource* depthStencil)
{
    auto* target = As<ID3D11RenderTargetView>(renderTarget);
    // Binds a single colour target in slot 0; a null depth handle leaves no depth-stencil bound.
    m_Context->OMSetRenderTargets(1, &target, As<ID3D11DepthStencilView>(depthStencil));
}

void Dx11DeviceWin32::GetRenderTarget(Dx11Resource*& renderTarget, Dx11Resource*& depthStencil)
{
    ID3D11RenderTargetView* target = nullptr;
    ID3D11DepthStencilView* depth = nullptr;
    // OMGetRenderTargets adds a reference to each non-null view, so the caller must Release both
    // handles it receives.
    m_Context->OMGetRenderTargets(1, &target, &depth);
    renderTarget = Handed(target);
    depthStencil = Handed(depth);
}

void Dx11DeviceWin32::ClearRenderTarget(Dx11Resource* view, const float (&rgba)[4])
{
    m_Context->ClearRenderTargetView(As<ID3D11RenderTargetView>(view), rgba);
}

void Dx11DeviceWin32::ClearDepthStencil(Dx11Resource* view, bool depth, bool stencil, float depthValue,
                                        uint8_t stencilValue)
{
    // Either part may be skipped; with both false the call changes nothing.
    const UINT flags = (depth ? D3D11_CLEAR_DEPTH : 0) | (stencil ? D3D11_CLEAR_STENCIL : 0);
    m_Context->ClearDepthStencilView(As<ID3D11DepthStencilView>(view), flags, depthValue, stencilValue);
}

void Dx11DeviceWin32::SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // D3D11 scissor rectangles are in pixels, with right and bottom exclusive.
    const D3D11_RECT rect{left, top, right, bottom};
    m_Context->RSSetScissorRects(1, &rect);
}

void Dx11DeviceWin32::SetViewport(float x, float y, float width, float height)
{
    // The depth range is always the full 0 to 1.
    const D3D11_VIEWPORT viewport{x, y, width, height, 0.0f, 1.0f};
    m_Context->RSSetViewports(1, &viewport);
}

void Dx11DeviceWin32::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex)
{
    // Draws with whatever layout, buffers, shaders and states were bound last.
    m_Context->DrawIndexed(indexCount, firstIndex, baseVertex);
}

void Dx11DeviceWin32::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t firstIndex,
                                           int32_t baseVertex, uint32_t firstInstance)
{
    m_Context->DrawIndexedInstanced(indexCountPerInstance, instanceCount, firstIndex, baseVertex, firstInstance);
}

void Dx11DeviceWin32::Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    // Runs the bound compute shader with its bound resources and UAV.
    m_Context->Dispatch(groupsX, groupsY, groupsZ);
}

// Used only when the annotation interface exists, which keeps this a no-op otherwise.
void Dx11DeviceWin32::BeginEvent(const char* name, uint32_t length)
{
    if (!m_Annotation)
        return;
    // Debug group names are in the system's ANSI code page.
    constexpr int MaxCharacters = 255;
    wchar_t wide[MaxCharacters + 1];
    // Input is capped at 255 bytes: a length of 300 converts only the first 255. Each ANSI
    // character yields at most one UTF-16 unit, so at most 255 units are written.
    const int bytes = length < uint32_t(MaxCharacters) ? int(length) : MaxCharacters;
    const int written = bytes ? MultiByteToWideChar(CP_ACP, 0, name, bytes, wide, MaxCharacters) : 0;
    // MultiByteToWideChar returns 0 on failure, which leaves an empty name. The 256-slot buffer
    // always has room for the terminator.
    wide[written > 0 ? written : 0] = 0;
    m_Annotation->BeginEvent(wide);
}

void Dx11DeviceWin32::EndEvent()
{
    // Closes the group opened by the matching BeginEvent; it does nothing when there is no
    // annotation interface.
    if (m_Annotation)
        m_Annotation->EndEvent();
}

} // namespace mirzel::dx11
