#pragma once
// The MirzelCore back end on the window renderer's device: the device seam
// it draws through lives exactly as long as the back end.
#include "d3d11/Dx11Backend.h"
#include "d3d11/win32/Dx11DeviceWin32.h"

#include <memory>

struct ID3D11Device;

namespace dx11b {

namespace detail {
struct DeviceSeamHolder {
    std::unique_ptr<mirzel::dx11::Dx11DeviceWin32> Seam;
};
} // namespace detail

// Settings as the render-side set-up fills them: no allocator, custom-effect
// or log handler of the player's (the back end's defaults), no GPU-memory
// tracking.
class WindowBackendDX11 final : private detail::DeviceSeamHolder, public mirzel::Dx11Backend {
public:
    explicit WindowBackendDX11(ID3D11Device* device);
    ~WindowBackendDX11() override = default;
};

} // namespace dx11b
