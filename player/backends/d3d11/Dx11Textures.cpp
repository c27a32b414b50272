/*
 * Keeps the Direct3D 11 backend's textures and depth-stencil buffers in two id-keyed tables,
 * m_Textures and m_DepthStencils, whose records hold a resource and its views. Creation builds the
 * resource, then each view it needs, and releases everything made so far at the first failure. An
 * id that is already present has its old objects released and its record overwritten. Wrapped user
 * objects are stored with an added reference, so the same release path balances them. Updates,
 * copies, read-backs and resolves go through m_Device, and when m_TrackMemory is set, creation and
 * destruction also report sizes to m_Memory.
 */
#include "d3d11/Dx11Backend.h"

#include "common/BackendLog.h"
#include "common/TextureLevels.h"
#include "d3d11/Dx11Formats.h"
#include "d3d11/Dx11TextureLayout.h"
#include "stream/PixelFormatBits.h"

#include <mirzel/PixelFormat.h>

#include <cstring>

namespace mirzel {

using namespace dx11;

namespace {

// Bit of desc.Flags. When set, any texels passed in are ignored, and the texture starts without
// initial data unless ZeroFilled is also set.
constexpr uint32_t NoInitialData = 0x10;
// Direct3D 11's largest texture side.
constexpr uint32_t MaxTextureExtent = 16384;
// Bit of desc.Flags asking for every level to start as zeros. It is ignored for formats whose
// PixelFormatBitsPerTexel is 0.
constexpr uint32_t ZeroFilled = 0x80;

// Copies the four edges unchanged, so the box is in texels of whatever level it is used on.
TexelBox ToBox(const TextureRegion& region)
{
    return {region.Left, region.Top, region.Right, region.Bottom};
}

} // namespace

// Returns the new resource, or nullptr after logging. The initial data comes from one of three
// sources: a zero fill, the caller's texels laid out per level, or nothing at all.
Dx11Resource* Dx11Backend::BuildTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint64_t dataSize)
{
    const auto pixelFormat = uint32_t(desc.Format);
    const TextureDescription description{desc.Width,
                                         desc.Height,
                                         desc.MipLevels,
                                         desc.SampleCount,
                                         ToDxgiFormat(pixelFormat),
                                         true,
                                         desc.RenderTarget != 0,
                                         desc.UnorderedAccess != 0,
                                         false,
                                         false};
    // The device refuses larger textures; refusing first spares a zero fill
    // of gigabytes.
    if (desc.Width > MaxTextureExtent || desc.Height > MaxTextureExtent) {
        BackendLog(BackendLogError, "Unable to create Texture2D!");
        return nullptr;
    }
    // Filled only for the first desc.MipLevels entries, and only when `initial` is pointed at it.
    LevelData levels[MaxInitialLevels]{};
    const LevelData* initial = nullptr;
    // Declared at function scope because it must outlive the m_Device.CreateTexture call that
    // reads it through `levels`.
    BackendVector<uint8_t> zeros;
    const bool zeroFilled = (desc.Flags & ZeroFilled) != 0 && PixelFormatBitsPerTexel(pixelFormat) != 0;
    const bool given = texels && dataSize != 0 && (desc.Flags & NoInitialData) == 0;
    if (zeroFilled || given) {
        // A texture with both sides 0 only logs here. Creation still goes ahead, with no initial
        // data.
        if (desc.Width == 0 && desc.Height == 0) {
            BackendLog(BackendLogCritical, "Not supported size of textures!");
        } else if (desc.MipLevels > MaxInitialLevels) {
            BackendLog(BackendLogError, "Unable to create Texture2D!");
            return nullptr;
        } else if (zeroFilled) {
            // Whole blocks per level: the largest level is level 0.
            zeros.resize(size_t(BlockSurfaceBytes(pixelFormat, desc.Width, desc.Height)));
            for (uint32_t level = 0; level < desc.MipLevels; ++level) {
                // Example: a width of 256 at level 2 gives the level's own width. Each entry's
                // pitches are computed for its own level, while all of them share the one buffer.
                const uint32_t width = MipExtent(desc.Width, level);
                const uint32_t height = MipExtent(desc.Height, level);
                levels[level] = {zeros.data(), BlockRowBytes(pixelFormat, width),
                                 uint32_t(BlockSurfaceBytes(pixelFormat, width, height))};
            }
            initial = levels;
        } else {
            // On a short buffer this logs its own message and returns nullptr, without the "Unable
            // to create Texture2D!" message below.
            if (!DescribeInitialLevels(desc, texels, dataSize, id, levels))
                return nullptr;
            initial = levels;
        }
    }
    // `initial` stays null when there is neither a zero fill nor usable data, or when both sides
    // are 0.
    Dx11Resource* texture = m_Device.CreateTexture(description, initial);
    if (!texture)
        BackendLog(BackendLogError, "Unable to create Texture2D!");
    return texture;
}

bool Dx11Backend::CreateTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint32_t dataSize)
{
    TextureRecord record{desc, nullptr, nullptr, nullptr, nullptr};
    record.Texture = BuildTexture(id, desc, texels, dataSize);
    if (!record.Texture) {
        BackendLog(BackendLogCritical, "Unable to create Texture!");
        return false;
    }
    const DxgiFormat format = ToDxgiFormat(uint32_t(desc.Format));
    // Any SampleCount other than 1, including 0, selects the multisampled view variants.
    const bool multisampled = desc.SampleCount != 1;
    record.ShaderView = m_Device.CreateShaderResourceView(record.Texture, format, multisampled);
    if (!record.ShaderView) {
        BackendLog(BackendLogError, "Unable to create SRV!");
        BackendLog(BackendLogCritical, "Unable to create shader resource view for texture");
        // Releases the resource created above, so a failed view leaves nothing behind for this id.
        ReleaseTexture(record);
        return false;
    }
    if (desc.RenderTarget) {
        record.RenderTargetView = m_Device.CreateRenderTargetView(record.Texture, format, multisampled);
        if (!record.RenderTargetView) {
            BackendLog(BackendLogError, "Unable to create RTV!");
            BackendLog(BackendLogCritical, "Unable to create Render Target View!");
            ReleaseTexture(record);
            return false;
        }
    }
    if (desc.UnorderedAccess) {
        record.UnorderedView = m_Device.CreateUnorderedAccessView(record.Texture, format);
        if (!record.UnorderedView) {
            BackendLog(BackendLogError, "Unable to create UAV!");
            BackendLog(BackendLogCritical, "Unable to create unordered access view for texture");
            ReleaseTexture(record);
            return false;
        }
    }
    // When the id is already present, the old record's objects are released before it is
    // overwritten; otherwise they would stay referenced with no record left to release them.
    auto [slot, inserted] = m_Textures.try_emplace(id, record);
    if (!inserted) {
        ReleaseTexture(slot->second);
        slot->second = record;
    }
    if (m_TrackMemory)
        m_Memory.Add(GpuResourceKind::Textures, id, TextureGpuBytes(desc));
    return true;
}

// Releases the views before the resource they were made from.
void Dx11Backend::ReleaseTexture(TextureRecord& record)
{
    ReleaseObject(record.RenderTargetView);
    ReleaseObject(record.UnorderedView);
    ReleaseObject(record.ShaderView);
    ReleaseObject(record.Texture);
}

void Dx11Backend::ReleaseDepthStencil(DepthStencilRecord& record)
{
    ReleaseObject(record.ShaderView);
    ReleaseObject(record.View);
    ReleaseObject(record.Texture);
}

void Dx11Backend::DestroyTexture(uint32_t id)
{
    // Unknown ids are ignored.
    auto found = m_Textures.find(id);
    if (found == m_Textures.end())
        return;
    ReleaseTexture(found->second);
    // Reset on every destroy, whichever texture it held.
    m_LastTexture = nullptr;
    m_Textures.erase(found);
    if (m_TrackMemory)
        m_Memory.Remove(GpuResourceKind::Textures, id);
}

// Writes each region into mip 0 only. The desc parameter and the final bool are not used. Wrapped
// render targets carry no resource and are refused.
void Dx11Backend::UpdateTexture(uint32_t id, const TextureDesc&, const TextureRegion* regions, const void** regionData,
                                uint32_t regionCount, bool)
{
    auto found = m_Textures.find(id);
    if (found == m_Textures.end())
        return BackendLog(BackendLogCritical, "Unable to find texture to update!");
    const TextureRecord& texture = found->second;
    if (!texture.Texture)
        return BackendLog(BackendLogCritical, "Trying to update a user RT texture!");
    const auto pixelFormat = uint32_t(texture.Desc.Format);
    // RGBA16F is only logged; the update still proceeds.
    if (pixelFormat == uint32_t(PixelFormat::RGBA16F))
        BackendLog(BackendLogCritical, "Can't update RGBA16F texture. Not supported");
    if (!regions)
        return;
    // Reused across regions; assign resizes it and clears it for each region that has no data.
    BackendVector<uint8_t> zeros;
    for (uint32_t i = 0; i < regionCount; ++i) {
        const TexelBox box = ToBox(regions[i]);
        // A box outside the texture would have the device read data that
        // was never given (and the zero fill grow without bound).
        if (box.Left > box.Right || box.Top > box.Bottom || box.Right > texture.Desc.Width
            || box.Bottom > texture.Desc.Height) {
            BackendLogWithNumber(BackendLogCritical, "Texture update region outside the texture: ", int32_t(id));
            continue;
        }
        // Example: Left 8, Right 20 gives a width of 12. With 4x4 blocks, BlockRowBytes then
        // counts 3 blocks per row.
        const uint32_t width = box.Right > box.Left ? box.Right - box.Left : 0;
        const uint32_t height = box.Bottom > box.Top ? box.Bottom - box.Top : 0;
        // Whole blocks: a block format's row holds four texel rows.
        const uint32_t rowPitch = BlockRowBytes(pixelFormat, width);
        // A null regionData, or a null entry in it, uploads zeros of the region's whole-block size
        // instead.
        const void* data = regionData ? regionData[i] : nullptr;
        if (!data) {
            zeros.assign(size_t(BlockSurfaceBytes(pixelFormat, width, height)), 0);
            data = zeros.data();
        }
        m_Device.UpdateTexture(texture.Texture, 0, box, data, rowPitch);
    }
}

// Creates a one-level R24G8Typeless texture and its depth-stencil view. When ShaderReadable is
// set, it also creates a shader view with the X24TypelessG8Uint format, which reads the stencil
// bits. Any failure releases what was made and returns false.
bool Dx11Backend::CreateDepthStencilTexture(uint32_t id, const DepthStencilDesc& desc)
{
    const bool readable = desc.ShaderReadable != 0;
    const bool multisampled = desc.SampleCount != 1;
    DepthStencilRecord record{desc.SampleCount, nullptr, nullptr, nullptr};
    record.Texture = m_Device.CreateTexture(
        {desc.Width, desc.Height, 1, desc.SampleCount, DxgiFormat::R24G8Typeless, readable, false, false, true, false},
        nullptr);
    if (!record.Texture) {
        BackendLog(BackendLogCritical, "Unable to create Depth Texture!");
        return false;
    }
    record.View = m_Device.CreateDepthStencilView(record.Texture, multisampled);
    if (!record.View) {
        BackendLog(BackendLogCritical, "Unable to create Depth Stencil View!");
        ReleaseDepthStencil(record);
        return false;
    }
    if (readable) {
        record.ShaderView =
            m_Device.CreateShaderResourceView(record.Texture, DxgiFormat::X24TypelessG8Uint, multisampled);
        if (!record.ShaderView) {
            BackendLog(BackendLogError, "Unable to create SRV!");
            ReleaseDepthStencil(record);
            return false;
        }
    }
    // A repeated id releases the previous buffer's objects before its record is overwritten.
    auto [slot, inserted] = m_DepthStencils.try_emplace(id, record);
    if (!inserted) {
        ReleaseDepthStencil(slot->second);
        slot->second = record;
    }
    if (m_TrackMemory)
        m_Memory.Add(GpuResourceKind::DepthStencils, id, uint64_t(desc.SampleCount) * desc.Height * desc.Width * 4);
    return true;
}

void Dx11Backend::DestroyDepthStencilTexture(uint32_t id)
{
    // Unknown ids are ignored.
    auto found = m_DepthStencils.find(id);
    if (found == m_DepthStencils.end())
        return;
    ReleaseDepthStencil(found->second);
    m_DepthStencils.erase(found);
    if (m_TrackMemory)
        m_Memory.Remove(GpuResourceKind::DepthStencils, id);
}

// Treats nativeRenderTarget as a render-target view. The texture behind it is used only to make a
// shader view and is released at once. The record keeps the view with an added reference and no
// resource of its own, so update, copy and resolve refuse it, and ReadTexture reaches its texture
// through the view.
void Dx11Backend::WrapUserRenderTarget(void* nativeRenderTarget, const TextureDesc& desc, uint32_t textureId,
                                       void* nativeDepthStencil, const DepthStencilDesc* depthDesc,
                                       uint32_t depthStencilId)
{
    auto* renderTarget = static_cast<Dx11Resource*>(nativeRenderTarget);
    if (renderTarget) {
        Dx11Resource* texture = m_Device.TextureOfView(renderTarget);
        Dx11Resource* shaderView =
            texture ? m_Device.CreateShaderResourceView(texture, ToDxgiFormat(uint32_t(desc.Format)), false) : nullptr;
        if (texture)
            m_Device.Release(texture);
        m_Device.AddReference(renderTarget);
        const TextureRecord record{desc, nullptr, shaderView, nullptr, renderTarget};
        auto [slot, inserted] = m_Textures.try_emplace(textureId, record);
        if (!inserted) {
            ReleaseTexture(slot->second);
            slot->second = record;
        }
    }
    // A null render target skips only the texture record; a depth-stencil view given alongside it
    // is still wrapped.
    if (!nativeDepthStencil)
        return;
    auto* depthView = static_cast<Dx11Resource*>(nativeDepthStencil);
    m_Device.AddReference(depthView);
    // Without depthDesc the sample count is taken as 1.
    const DepthStencilRecord record{depthDesc ? depthDesc->SampleCount : 1, nullptr, depthView, nullptr};
    auto [slot, inserted] = m_DepthStencils.try_emplace(depthStencilId, record);
    if (!inserted) {
        ReleaseDepthStencil(slot->second);
        slot->second = record;
    }
}

// Takes Objects[0], [1] and [2] as the resource, shader view and render-target view. Each non-null
// one gets an added reference so ReleaseTexture later balances it. A null `native` stores a record
// holding only desc.
void Dx11Backend::WrapUserTexture(const NativeTexture* native, const TextureDesc& desc, uint32_t textureId)
{
    TextureRecord record{desc, nullptr, nullptr, nullptr, nullptr};
    if (native) {
        record.Texture = static_cast<Dx11Resource*>(native->Objects[0]);
        record.ShaderView = static_cast<Dx11Resource*>(native->Objects[1]);
        record.RenderTargetView = static_cast<Dx11Resource*>(native->Objects[2]);
        for (Dx11Resource* object : {record.Texture, record.ShaderView, record.RenderTargetView}) {
            if (object)
                m_Device.AddReference(object);
        }
    }
    auto [slot, inserted] = m_Textures.try_emplace(textureId, record);
    if (!inserted) {
        ReleaseTexture(slot->second);
        slot->second = record;
    }
}

// Copies from mip 0 of the source into mip 0 of the destination. Both textures must be
// single-level and own their resource.
void Dx11Backend::CopyTexture(uint32_t sourceId, uint32_t destinationId, const TextureRegion& sourceRegion,
                              float destinationX, float destinationY)
{
    auto source = m_Textures.find(sourceId);
    if (source == m_Textures.end())
        return BackendLog(BackendLogCritical, "Unable to find texture to copy!");
    auto destination = m_Textures.find(destinationId);
    if (destination == m_Textures.end())
        return BackendLog(BackendLogCritical, "Unable to find destination texture!");
    if (source->second.Desc.MipLevels != 1 || destination->second.Desc.MipLevels != 1)
        return BackendLog(BackendLogCritical, "Unable to copy textures with multiple mips!");
    if (!source->second.Texture || !destination->second.Texture)
        return BackendLog(BackendLogCritical, "Trying to copy user RT textures!");
    // Negative or non-finite offsets are outside every texture.
    const bool valid =
        destinationX >= 0.0f && destinationY >= 0.0f && destinationX < 4294967296.0f && destinationY < 4294967296.0f;
    // NaN fails every comparison and is rejected. The bound 4294967296 keeps the truncating cast
    // to uint32_t in range; for example, 12.7 becomes 12.
    if (!valid)
        return BackendLog(BackendLogCritical, "Texture copy destination is outside the texture!");
    m_Device.CopyTextureRegion(destination->second.Texture, 0, uint32_t(destinationX), uint32_t(destinationY),
                               source->second.Texture, 0, ToBox(sourceRegion));
}

// Writes every level of the region into `destination`, packed back to back with rows of whole
// blocks and no padding, so the caller must supply room for all levels. It returns false only when
// the texture is not found, the staging texture cannot be created, or a map fails.
bool Dx11Backend::ReadTexture(uint32_t id, const TextureRegion& region, void* destination)
{
    auto found = m_Textures.find(id);
    if (found == m_Textures.end()) {
        BackendLog(BackendLogCritical, "Unable to find texture to read!");
        return false;
    }
    const TextureRecord& record = found->second;
    Dx11Resource* source = record.Texture;
    bool ownsSource = false;
    if (!source && record.RenderTargetView) {
        // For wrapped render targets the texture is fetched through the view, and `ownsSource`
        // marks it for release on every later exit.
        source = m_Device.TextureOfView(record.RenderTargetView);
        ownsSource = source != nullptr;
    }
    if (!source) {
        BackendLog(BackendLogCritical, "Unable to find texture to read!");
        return false;
    }
    const auto pixelFormat = uint32_t(record.Desc.Format);
    const uint32_t width = region.Right > region.Left ? region.Right - region.Left : 0;
    const uint32_t height = region.Bottom > region.Top ? region.Bottom - region.Top : 0;
    const uint32_t levelCount = m_Device.TextureMipLevels(source);
    // The staging texture has the region's size and the source's level count, so level N of the
    // region fits at the origin of staging level N.
    Dx11Resource* staging = m_Device.CreateTexture(
        {width, height, levelCount, 1, ToDxgiFormat(pixelFormat), false, false, false, false, true}, nullptr);
    if (!staging) {
        if (ownsSource)
            m_Device.Release(source);
        BackendLog(BackendLogCritical, "Unable to create Texture2D!");
        return false;
    }
    const PixelFormatBlock block = GetPixelFormatBlock(pixelFormat);
    auto* out = static_cast<uint8_t*>(destination);
    bool read = true;
    for (uint32_t level = 0; level < levelCount && read; ++level) {
        // ReadBackBox scales the region to this level and widens it outward to whole blocks.
        const TexelBox box = ReadBackBox(pixelFormat, ToBox(region), level);
        m_Device.CopyTextureRegion(staging, level, 0, 0, source, level, box);
        // When both sides are 0, the loop stops after the first copy and returns true without
        // writing anything.
        if (width == 0 && height == 0) {
            BackendLog(BackendLogCritical, "Not supported size of textures!");
            break;
        }
        MappedSubresource mapped{};
        // A failed map returns false, but bytes for the levels before it have already been
        // written.
        if (!m_Device.MapRead(staging, level, mapped)) {
            read = false;
            break;
        }
        // Rows of blocks, rounded up: a level 10 texels high with 4-row blocks gives (10+3)/4 = 3
        // rows. A format with block.Height 0 copies nothing.
        const uint32_t rows = block.Height ? (MipExtent(height, level) + block.Height - 1) / block.Height : 0;
        const uint32_t rowBytes = BlockRowBytes(pixelFormat, MipExtent(width, level));
        const auto* in = static_cast<const uint8_t*>(mapped.Data);
        // When the mapped pitch already equals the packed row size, the whole level is copied at
        // once; otherwise each row is copied separately and the padding is skipped.
        if (mapped.RowPitch == rowBytes) {
            std::memcpy(out, in, size_t(rows) * rowBytes);
        } else {
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(out + size_t(row) * rowBytes, in + size_t(row) * mapped.RowPitch, rowBytes);
        }
        m_Device.UnmapSubresource(staging, level);
        // Moves on by the packed size, so the next level follows directly.
        out += size_t(rows) * rowBytes;
    }
    m_Device.Release(staging);
    if (ownsSource)
        m_Device.Release(source);
    return read;
}

// Releases any earlier dummy first, so repeated calls replace it rather than keep both.
// ResetTextureSlots runs only once the 1x1 texture and its view both exist.
bool Dx11Backend::CreateDummyTexture()
{
    ReleaseObject(m_DummyView);
    ReleaseObject(m_DummyTexture);
    m_DummyTexture =
        m_Device.CreateTexture({1, 1, 1, 1, DxgiFormat::R8G8B8A8Unorm, true, false, false, false, false}, nullptr);
    if (!m_DummyTexture) {
        BackendLog(BackendLogCritical, "Unable to allocate dummy texture!");
        return false;
    }
    m_DummyView = m_Device.CreateShaderResourceView(m_DummyTexture, DxgiFormat::R8G8B8A8Unorm, false);
    if (!m_DummyView) {
        BackendLog(BackendLogError, "Unable to create SRV!");
        BackendLog(BackendLogCritical, "Unable to allocate Shader Resourve View for dummy texture!");
        ReleaseObject(m_DummyTexture);
        return false;
    }
    ResetTextureSlots();
    return true;
}

Dx11Resource* Dx11Backend::FindRenderTargetView(uint32_t id)
{
    auto found = m_Textures.find(id);
    // Null both for unknown ids and for records made without a render-target view.
    return found == m_Textures.end() ? nullptr : found->second.RenderTargetView;
}

Dx11Resource* Dx11Backend::FindDepthStencilView(uint32_t id)
{
    auto found = m_DepthStencils.find(id);
    // Null both for unknown ids and for records without a depth-stencil view.
    return found == m_DepthStencils.end() ? nullptr : found->second.View;
}

// Resolves the whole source into the destination in the destination's format. Both textures must
// own their resource.
void Dx11Backend::ResolveRenderTarget(uint32_t sourceId, uint32_t destinationId)
{
    auto source = m_Textures.find(sourceId);
    auto destination = m_Textures.find(destinationId);
    if (source == m_Textures.end() || destination == m_Textures.end())
        return BackendLog(BackendLogCritical, "Unable to find textures for solving!");
    if (!source->second.Texture || !destination->second.Texture)
        return BackendLog(BackendLogCritical, "Trying to resolve user RT textures!");
    m_Device.ResolveTexture(destination->second.Texture, source->second.Texture,
                            ToDxgiFormat(uint32_t(destination->second.Desc.Format)));
}

// Runs the compute shader at ResolveShaderIndex, reading the depth buffer's shader view and
// writing the destination's unordered view. It is given four words: X, Y, the sample count and 0.
void Dx11Backend::ResolveAndCopyDepthStencil(const ResolveAndCopyDepthStencilPayload& payload)
{
    auto depth = m_DepthStencils.find(payload.SourceDepthStencilId);
    auto destination = m_Textures.find(payload.DestinationTextureId);
    if (depth == m_DepthStencils.end() || destination == m_Textures.end())
        return BackendLog(BackendLogCritical, "Unable to find textures for solving!");
    if (!destination->second.UnorderedView)
        return BackendLog(BackendLogCritical, "Destination texture must be UAV!");
    Dx11Resource* resolveShader = m_ShaderObjects[ResolveShaderIndex];
    if (!resolveShader || !depth->second.ShaderView)
        return BackendLog(BackendLogCritical, "Unable to find textures for solving!");
    // The constant buffer is stored under InvalidBackendId and created on first use with 16 bytes,
    // enough for four 32-bit words. A failed creation returns without logging.
    constexpr uint32_t ResolveInfoId = InvalidBackendId;
    Dx11Resource* info = m_Buffers.ConstantBuffer(ResolveInfoId);
    if (!info) {
        if (!m_Buffers.CreateConstantBuffer(ResolveInfoId, 16))
            return;
        info = m_Buffers.ConstantBuffer(ResolveInfoId);
    }
    const uint32_t resolveInfo[4] = {payload.X, payload.Y, depth->second.SampleCount, 0};
    m_Device.UpdateWholeBuffer(info, resolveInfo);
    Dx11Resource* boundTarget = nullptr;
    Dx11Resource* boundDepth = nullptr;
    // The bound targets are saved and cleared, so the depth texture is not bound as a target while
    // the shader reads it. They are restored after the dispatch.
    m_Device.GetRenderTarget(boundTarget, boundDepth);
    m_Device.SetRenderTarget(nullptr, nullptr);
    m_Device.SetShader(ShaderStage::Compute, resolveShader);
    m_Device.SetConstantBuffers(ShaderStage::Compute, 0, 1, &info);
    Dx11Resource* stencilView = depth->second.ShaderView;
    m_Device.SetShaderResources(ShaderStage::Compute, 0, 1, &stencilView);
    m_Device.SetUnorderedAccessView(destination->second.UnorderedView);
    if (payload.Width % 16 != 0 || payload.Height % 16 != 0)
        BackendLog(BackendLogCritical, "ResolveAndCopyDepthStencil region dimensions must be multiples of 16");
    // Groups of 16x16. Example: 1000x600 gives 62x37 groups covering 992x592, so sizes that are
    // not multiples of 16 are only logged and their remainder is left out.
    m_Device.Dispatch(payload.Width / 16, payload.Height / 16, 1);
    Dx11Resource* none = nullptr;
    // Unbinds the input and output before the saved targets are rebound.
    m_Device.SetShaderResources(ShaderStage::Compute, 0, 1, &none);
    m_Device.SetUnorderedAccessView(nullptr);
    m_Device.SetRenderTarget(boundTarget, boundDepth);
    // Releases the references that came back with the saved targets once they are rebound.
    if (boundTarget)
        m_Device.Release(boundTarget);
    if (boundDepth)
        m_Device.Release(boundDepth);
}

} // namespace mirzel
