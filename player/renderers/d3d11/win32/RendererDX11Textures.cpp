/*
 * Creates the Direct3D 11 renderer's textures and depth-stencils, copies or resolves between
 * textures, and reads texture contents back into CPU memory as 4-byte pixels. CreateTexture and
 * CreateDepthStencil build the resource, then its views, and hand the object to the caller through
 * release(); any failure deletes the partial object and returns null. CreateReadBackTextures makes
 * a window-sized default and staging pair of R8G8B8A8_UNORM textures. ReadTexture reuses that pair
 * when the source matches it, and otherwise creates temporary textures of the source's size and
 * format and releases them before returning. DestroyReadBackTextures frees the pair.
 */
#include "renderers/d3d11/win32/RendererDX11.h"

#include "logging/Log.h"
#include "renderers/d3d11/RendererDX11Formats.h"
#include "renderers/d3d11/win32/ComRelease.h"

#include <cstring>
#include <memory>

namespace dx11b {

namespace {

// With staging set, this makes a CPU-readable copy destination. Otherwise it makes a default-usage
// texture that can take a multisample resolve.
ID3D11Texture2D* CreateReadBackTexture(ID3D11Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                       bool staging)
{
    D3D11_TEXTURE2D_DESC description{};
    description.Width = width;
    description.Height = height;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = format;
    description.SampleDesc.Count = 1;
    // Staging textures cannot be bound to the pipeline, so BindFlags stays zero for both kinds.
    description.Usage = staging ? D3D11_USAGE_STAGING : D3D11_USAGE_DEFAULT;
    description.CPUAccessFlags = staging ? D3D11_CPU_ACCESS_READ : 0;
    ID3D11Texture2D* texture = nullptr;
    if (FAILED(device->CreateTexture2D(&description, nullptr, &texture))) {
        LogError("Failed to create texture!");
        return nullptr;
    }
    return texture;
}

} // namespace

// Returns a new ITexture11 that the caller owns, or null when there is no device or any creation
// step fails.
ITexture* RendererDX11::CreateTexture(const RendererTextureDesc& desc, const void* pixels)
{
    if (!m_Device)
        return nullptr;
    const auto format = static_cast<DXGI_FORMAT>(TextureDxgiFormat(desc.Format));
    D3D11_TEXTURE2D_DESC description{};
    description.Width = desc.Width;
    description.Height = desc.Height;
    description.MipLevels = desc.MipCount;
    description.ArraySize = 1;
    description.Format = format;
    description.SampleDesc.Count = desc.SampleCount;
    description.SampleDesc.Quality = 0;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_SHADER_RESOURCE | (desc.RenderTarget ? D3D11_BIND_RENDER_TARGET : 0);

    // Entries past the count that InitialDataLevels returns stay zeroed.
    D3D11_SUBRESOURCE_DATA initial[MaxInitialLevels]{};
    if (pixels) {
        LevelData levels[MaxInitialLevels];
        // Each level's pointer, row pitch and slice pitch come from its offset and size in the
        // caller's packed pixel block.
        const uint32_t count = InitialDataLevels(desc.Width, desc.Height, desc.MipCount, desc.Format, levels);
        for (uint32_t i = 0; i < count; ++i) {
            initial[i].pSysMem = static_cast<const uint8_t*>(pixels) + levels[i].Offset;
            initial[i].SysMemPitch = levels[i].RowPitch;
            initial[i].SysMemSlicePitch = static_cast<UINT>(levels[i].Bytes);
        }
    }
    // While the object is held in the unique_ptr, any early return below deletes it.
    auto texture = std::make_unique<ITexture11>(desc);
    if (FAILED(m_Device->CreateTexture2D(&description, pixels ? initial : nullptr, &texture->Texture))) {
        LogError("Failed to create texture!");
        return nullptr;
    }
    const bool multisampled = desc.SampleCount > 1;
    D3D11_SHADER_RESOURCE_VIEW_DESC resource{};
    resource.Format = format;
    // Multisampled views have no mip range to fill in.
    if (multisampled) {
        resource.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    } else {
        resource.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        resource.Texture2D.MostDetailedMip = 0;
        resource.Texture2D.MipLevels = desc.MipCount;
    }
    if (FAILED(m_Device->CreateShaderResourceView(texture->Texture, &resource, &texture->ShaderResourceView))) {
        LogError("Failed to create texture srv!");
        return nullptr;
    }
    // A render-target view is made only when the description asks for one, matching the bind flag
    // set above.
    if (desc.RenderTarget) {
        D3D11_RENDER_TARGET_VIEW_DESC target{};
        target.Format = format;
        target.ViewDimension = multisampled ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
        if (FAILED(m_Device->CreateRenderTargetView(texture->Texture, &target, &texture->RenderTargetView))) {
            LogError("Failed to create texture rtv!");
            return nullptr;
        }
    }
    // release() passes ownership to the caller.
    return texture.release();
}

IDepthStencil* RendererDX11::CreateDepthStencil(const RendererDepthStencilDesc& desc)
{
    if (!m_Device)
        return nullptr;
    D3D11_TEXTURE2D_DESC description{};
    description.Width = desc.Width;
    description.Height = desc.Height;
    description.MipLevels = 1;
    description.ArraySize = 1;
    // Depth is 24-bit with an 8-bit stencil. The view below reuses this format, and its dimension
    // follows the sample count.
    description.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    description.SampleDesc.Count = desc.SampleCount;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    auto depth = std::make_unique<IDepthStencil11>(desc);
    if (FAILED(m_Device->CreateTexture2D(&description, nullptr, &depth->Texture))) {
        LogError("Failed to create DS texture!");
        return nullptr;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = description.Format;
    view.ViewDimension = desc.SampleCount > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    if (FAILED(m_Device->CreateDepthStencilView(depth->Texture, &view, &depth->View))) {
        LogError("Failed to create DSV!");
        return nullptr;
    }
    return depth.release();
}

// Does nothing unless both sides are ITexture11 objects that hold a texture.
void RendererDX11::CopyTexture(ITexture* source, ITexture* destination)
{
    auto* from = AsTexture11(source);
    auto* to = AsTexture11(destination);
    if (!from || !to || !from->Texture || !to->Texture)
        return;
    // A single-sample source is copied whole. A multisampled source has subresource 0 resolved
    // into the destination in the source's format.
    if (from->Desc.SampleCount < 2)
        m_Context->CopyResource(to->Texture, from->Texture);
    else
        m_Context->ResolveSubresource(to->Texture, 0, from->Texture, 0,
                                      static_cast<DXGI_FORMAT>(TextureDxgiFormat(from->Desc.Format)));
}

// The resolve and staging pair matches the window size, and ReadTexture reuses it for window-sized
// R8G8B8A8_UNORM sources.
void RendererDX11::CreateReadBackTextures()
{
    m_ResolveTexture = CreateReadBackTexture(m_Device, m_Params.Width, m_Params.Height, DXGI_FORMAT_R8G8B8A8_UNORM, false);
    m_StagingTexture = CreateReadBackTexture(m_Device, m_Params.Width, m_Params.Height, DXGI_FORMAT_R8G8B8A8_UNORM, true);
}

void RendererDX11::DestroyReadBackTextures()
{
    SafeRelease(m_StagingTexture);
    SafeRelease(m_ResolveTexture);
}

// Fills pixels with tightly packed rows of 4 bytes per pixel, in the texture's own channel order.
// On any failure pixels is left empty.
void RendererDX11::ReadTexture(ITexture* texture, std::vector<uint8_t>& pixels)
{
    auto* source = AsTexture11(texture);
    // The vector is cleared first, so every early return leaves it empty.
    pixels.clear();
    if (!source || !source->Texture || !m_Device)
        return;
    const uint32_t width = source->Desc.Width;
    const uint32_t height = source->Desc.Height;
    const auto format = static_cast<DXGI_FORMAT>(TextureDxgiFormat(source->Desc.Format));
    // Four bytes a pixel are all a caller can take.
    if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_R8G8B8A8_UNORM_SRGB &&
        format != DXGI_FORMAT_B8G8R8A8_UNORM)
        return;
    // The staging texture has the source's own size, so no copy reads past
    // its rows; the window-sized pair serves the common case.
    const bool windowSized = width == m_Params.Width && height == m_Params.Height &&
                             format == DXGI_FORMAT_R8G8B8A8_UNORM && m_ResolveTexture && m_StagingTexture;
    // A texture of another size or format gets a temporary staging texture that is released at the
    // end.
    ID3D11Texture2D* staging = windowSized ? m_StagingTexture : CreateReadBackTexture(m_Device, width, height, format, true);
    ID3D11Texture2D* resolve = nullptr;
    if (!staging)
        return;
    // A resolve needs a default-usage destination, so multisampled sources pass through the
    // resolve texture before being copied to staging.
    if (source->Desc.SampleCount > 1) {
        resolve = windowSized ? m_ResolveTexture : CreateReadBackTexture(m_Device, width, height, format, false);
        if (resolve) {
            m_Context->ResolveSubresource(resolve, 0, source->Texture, 0, format);
            m_Context->CopyResource(staging, resolve);
        }
    } else {
        m_Context->CopySubresourceRegion(staging, 0, 0, 0, 0, source->Texture, 0, nullptr);
    }
    // If the temporary resolve texture could not be made, nothing was copied and the map is
    // skipped.
    const bool copied = source->Desc.SampleCount <= 1 || resolve;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (copied && SUCCEEDED(m_Context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        // For example, a width of 1920 gives 7680 bytes per row, and a height of 1080 then gives
        // 8,294,400 bytes.
        const size_t row = size_t{width} * 4;
        pixels.resize(row * height);
        const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
        // When the driver pads rows, the pitch is larger than the row, and each row is copied on
        // its own without the padding.
        if (mapped.RowPitch == row) {
            std::memcpy(pixels.data(), bytes, pixels.size());
        } else {
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(pixels.data() + row * y, bytes + size_t{mapped.RowPitch} * y, row);
        }
        m_Context->Unmap(staging, 0);
    }
    // Only the temporaries are released; the shared window-sized pair is kept.
    if (!windowSized) {
        SafeRelease(resolve);
        SafeRelease(staging);
    }
}

} // namespace dx11b
