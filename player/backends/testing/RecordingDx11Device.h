#pragma once
// A Direct3D 11 seam that records every call as a line of text and hands out
// numbered stand-in objects, so tests compare call sequences without a GPU.
#include "d3d11/Dx11Device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirzel::testing {

class RecordingDx11Device final : public dx11::IDx11Device {
public:
    ~RecordingDx11Device() override;

    dx11::Dx11Resource* CreateBuffer(const dx11::BufferDescription& description) override;
    void Release(dx11::Dx11Resource* resource) override;
    void* MapWriteDiscard(dx11::Dx11Resource* buffer) override;
    void Unmap(dx11::Dx11Resource* buffer) override;
    void UpdateBuffer(dx11::Dx11Resource* buffer, const void* data, uint32_t byteCount) override;
    dx11::Dx11Resource* CreateBlendState(const dx11::BlendDescription& description) override;
    dx11::Dx11Resource* CreateDepthStencilState(const dx11::DepthStencilDescription& description) override;

    // "#<n>" for the n-th object created (from 1).
    static std::string Name(const dx11::Dx11Resource* resource);
    // Objects created and not yet released.
    uint32_t LiveObjects() const { return m_Live; }

    std::vector<std::string> Calls;
    // The next this many creations fail.
    uint32_t FailCreations = 0;
    // The bytes of the last UpdateBuffer.
    std::vector<uint8_t> LastUpload;

private:
    struct Object;
    dx11::Dx11Resource* Create(std::string call, uint32_t storageBytes);
    std::vector<Object*> m_Objects;
    uint32_t m_Live = 0;
};

} // namespace mirzel::testing
