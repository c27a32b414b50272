/*
 * Wraps an existing Direct3D 11 device in a seam and builds the back end over it; the holder base
 * comes first, so Seam already exists when Dx11Backend receives it.
 */
#include "renderers/d3d11/win32/WindowBackendDX11.h"

namespace dx11b {

namespace {

mirzel::Dx11BackendSettings SettingsOver(mirzel::dx11::IDx11Device* seam)
{
    mirzel::Dx11BackendSettings settings{};
    settings.Device = seam;
    settings.TrackGpuMemory = false;
    return settings;
}

} // namespace

WindowBackendDX11::WindowBackendDX11(ID3D11Device* device)
    : DeviceSeamHolder{std::make_unique<mirzel::dx11::Dx11DeviceWin32>(device)}
    , Dx11Backend(SettingsOver(Seam.get()))
{
}

} // namespace dx11b
