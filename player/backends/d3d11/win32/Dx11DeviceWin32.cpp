#include "d3d11/win32/Dx11DeviceWin32.h"

#include <d3d11.h>

namespace mirzel::dx11 {
namespace {

// Every Dx11Resource this seam hands out is an ID3D11Resource.
ID3D11Buffer* AsBuffer(Dx11Resource* resource)
{
    return reinterpret_cast<ID3D11Buffer*>(resource);
}

UINT BindFlags(BufferBinding binding)
{
    switch (binding) {
    case BufferBinding::Vertex:
        return D3D11_BIND_VERTEX_BUFFER;
    case BufferBinding::Index:
        return D3D11_BIND_INDEX_BUFFER;
    case BufferBinding::Constant:
        return D3D11_BIND_CONSTANT_BUFFER;
    }
    return 0;
}

} // namespace

Dx11DeviceWin32::Dx11DeviceWin32(ID3D11Device* device)
    : m_Device(device)
{
    m_Device->GetImmediateContext(&m_Context);
}

Dx11DeviceWin32::~Dx11DeviceWin32()
{
    if (m_Context)
        m_Context->Release();
}

Dx11Resource* Dx11DeviceWin32::CreateBuffer(const BufferDescription& description)
{
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = description.ByteSize;
    desc.BindFlags = BindFlags(description.Binding);
    if (description.Access == BufferAccess::WriteDiscard) {
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    } else {
        desc.Usage = D3D11_USAGE_DEFAULT;
    }
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(m_Device->CreateBuffer(&desc, nullptr, &buffer)))
        return nullptr;
    return reinterpret_cast<Dx11Resource*>(buffer);
}

void Dx11DeviceWin32::Release(Dx11Resource* resource)
{
    if (resource)
        reinterpret_cast<IUnknown*>(resource)->Release();
}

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
    const D3D11_BOX box{ 0, 0, 0, byteCount, 1, 1 };
    m_Context->UpdateSubresource(AsBuffer(buffer), 0, &box, data, 0, 0);
}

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

} // namespace mirzel::dx11
