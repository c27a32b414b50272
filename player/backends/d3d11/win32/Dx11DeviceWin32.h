#pragma once
// The Direct3D 11 seam over a host's ID3D11Device and its immediate context.
#include "d3d11/Dx11Device.h"

struct ID3D11Device;
struct ID3D11DeviceContext;

namespace mirzel::dx11 {

class Dx11DeviceWin32 final : public IDx11Device {
public:
    // Borrows `device` (it must outlive this object) and holds a reference on
    // its immediate context.
    explicit Dx11DeviceWin32(ID3D11Device* device);
    ~Dx11DeviceWin32() override;
    Dx11DeviceWin32(const Dx11DeviceWin32&) = delete;
    Dx11DeviceWin32& operator=(const Dx11DeviceWin32&) = delete;

    Dx11Resource* CreateBuffer(const BufferDescription& description) override;
    void Release(Dx11Resource* resource) override;
    void* MapWriteDiscard(Dx11Resource* buffer) override;
    void Unmap(Dx11Resource* buffer) override;
    void UpdateBuffer(Dx11Resource* buffer, const void* data, uint32_t byteCount) override;
    Dx11Resource* CreateBlendState(const BlendDescription& description) override;
    Dx11Resource* CreateDepthStencilState(const DepthStencilDescription& description) override;

private:
    ID3D11Device* m_Device;
    ID3D11DeviceContext* m_Context = nullptr;
};

} // namespace mirzel::dx11
