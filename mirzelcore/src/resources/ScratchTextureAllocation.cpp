/*
 * Places rectangles inside scratch render textures, creating textures when none has room. Layer
 * requests are packed into pool-0 textures of their format with per-texture bins that start empty
 * on every call. Atlas regions are packed into pool-1 textures of matching format and sample count
 * with per-scene packers; a packer restarts once per processing, and only when no processing still
 * using the texture remains. CreateColorTexture records every new texture's byte size in its pool.
 * A texture that is new, or emptied for the processing, is reported through Notify. Each entry
 * point takes m_Mutex and finds the scene's pack by key.
 */
#include "resources/ScratchTextureManager.h"

#include "logging/LibraryLogger.h"
#include "resources/BackendIds.h"
#include "resources/NamedTexture.h"
#include "resources/ResourceTracing.h"
#include "resources/TextureSides.h"
#include "stream/BackendResourceBuffer.h"
#include "threading/ConditionalMutexLock.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Placing sublayers and atlas regions in the scratch textures.

namespace mirzel {
namespace {

using Logging::LibraryLogger;


// The magnitude goes through int64 so the most negative int32 value prints without overflow; the
// sign is printed apart, e.g. −5 prints as "-" then 5.
void LogEmptySublayerRect(int32_t width, int32_t height)
{
    // Signed: the sizes may be negative.
    const auto text = [](int32_t v) { return v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v); };
    LibraryLogger::LogParts(Logging::Error, "Trying to pack a rect (w:", width < 0 ? "-" : "", text(width),
                            ", h:", height < 0 ? "-" : "", text(height), ") for sublayer with negative or empty size!",
                            " Will set the sublayer's rectangle to an empty one!");
}

void ReportScratchLayerAllocationFailure(uint32_t width, uint32_t height)
{
    LibraryLogger::LogParts(Logging::Error, "Unable to allocate scratch texture for layer! Sizes: ", width, "x",
                            height);
}

// Rounds up to a multiple of 64, saturating: 100 → 128, 64 → 64, 130 → 192.
uint32_t RoundUp64(uint32_t value)
{
    return uint32_t(std::min<uint64_t>(UINT32_MAX, (uint64_t(value) + 63) / 64 * 64));
}

// A texture is excluded when either its color or its resolve id appears in the list.
bool Excluded(uint32_t id, const RenderTextureDesc* exclusions, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (exclusions[i].ColorId == id || exclusions[i].ResolveId == id)
            return true;
    }
    return false;
}

// Size is not compared: any texture of the same format and sample count may hold the region if its
// packer finds room.
bool MatchesRequest(const TextureDesc& texture, const TextureDesc& request)
{
    return texture.Format == request.Format && texture.SampleCount == request.SampleCount;
}

} // namespace

// Creates the texture, counts its bytes and records it in the given pool. The count is one surface
// per sample, at least one, plus one more surface when a separate resolve texture exists: a 1 MB
// surface with 4 samples and its own resolve counts 5 MB.
bool ScratchTextureManager::CreateColorTexture(const TextureDesc& desc, uint32_t pool, const char* name,
                                               BackendResourceBuffer& resources, ScratchColorEntry& out)
{
    RenderTextureDesc texture{};
    texture.DepthStencilId = InvalidBackendId;
    TraceResourceBegin(TraceTextureCreated, InvalidBackendId, RenderTextureKind);
    const bool created = CreateNamedTexture(desc, texture, resources, name, true, *m_Owner.Ids, *m_Owner.Caps);
    TraceResourceEnd(TraceTextureCreated, texture.ColorId, RenderTextureKind);
    if (!created)
        return false;
    const uint64_t single = ComputeSurfaceByteSize(desc.Width, desc.Height, uint32_t(desc.Format));
    uint64_t bytes = single * std::max<uint32_t>(desc.SampleCount, 1);
    if (texture.ResolveId != texture.ColorId)
        bytes += single;
    out = ScratchColorEntry{texture, bytes, 0, 0};
    // When the pool cannot record the entry the textures are destroyed again, so no texture exists
    // that the pool's byte count does not know of.
    if (!m_Colors[pool].PushBack(out)) {
        resources.DestroyTexture(texture.ColorId);
        if (texture.ResolveId != texture.ColorId)
            resources.DestroyTexture(texture.ResolveId);
        return !LibraryLogger::LogAllocationFailure();
    }
    // The pool's byte total and the traced entry count are updated before UpdateBudget looks at
    // the pool.
    m_PoolBytes[pool] += bytes;
    TraceResourceValue(ResourceTraceEvent(pool == 0 ? 65 : 64), m_Colors[pool].Size());
    UpdateBudget(pool);
    return true;
}

// Gives each layer a texture and position, or leaves TextureId invalid for layers that need none
// or cannot fit. It returns false only for a missing scene pack, a bin that cannot be allocated or
// a texture that cannot be created; a layer too large even for a new texture is logged and
// skipped.
bool ScratchTextureManager::AllocateScratchLayers(uint32_t sceneKey, ScratchLayerRequest* layers, uint32_t count,
                                                  BackendResourceBuffer* frame)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ScenePack* pack = FindPack(sceneKey);
    if (!pack)
        return !LibraryLogger::LogAssert("Scene scratch RTs info couldn't be found!");
    IdSet* used = UsedSet(*pack, false);
    // The call's bins: a packer per layer texture, started empty when first
    // tried.
    auto& bins = m_LayerBins;
    // Every bin restarts at this call, so existing pool-0 textures are packed from empty each
    // time.
    for (LayerBin& bin : bins)
        bin.Started = false;

    for (uint32_t i = 0; i < count; ++i) {
        ScratchLayerRequest& layer = layers[i];
        layer.TextureId = InvalidBackendId;
        // Only an earlier index is copied, as its placement is already final; a forward or self
        // reference is placed as a normal layer.
        if (layer.SameTargetAs >= 0 && uint32_t(layer.SameTargetAs) < i) {
            // A duplicate is not drawn, but what samples it reads these pixels.
            const ScratchLayerRequest& earlier = layers[layer.SameTargetAs];
            layer.TextureId = earlier.TextureId;
            layer.TextureWidth = earlier.TextureWidth;
            layer.TextureHeight = earlier.TextureHeight;
            layer.X = earlier.X;
            layer.Y = earlier.Y;
            continue;
        }
        if (!layer.NeedsTexture)
            continue;
        // Written as negations so NaN sizes are rejected too.
        if (!(layer.Width > 0.0f) || !(layer.Height > 0.0f)) {
            // Clamped so the conversion to int32 stays in range for the message.
            LogEmptySublayerRect(int32_t(std::clamp(layer.Width, -2e9f, 2e9f)),
                                 int32_t(std::clamp(layer.Height, -2e9f, 2e9f)));
            continue;
        }
        // A pixel of slack plus the margin on both sides: width 10.2 with margin 3 gives 11 + 1 +
        // 6 = 18.0 before CeilSize, and the result never exceeds the largest texture width.
        const uint32_t width =
            std::min(m_MaxTextureWidth, CeilSize(std::ceil(layer.Width) + 1.0f + 2.0f * std::max(layer.MarginX, 0.0f)));
        const uint32_t height = std::min(
            m_MaxTextureHeight, CeilSize(std::ceil(layer.Height) + 1.0f + 2.0f * std::max(layer.MarginY, 0.0f)));

        bool placed = false;
        for (uint32_t t = 0; t < m_Colors[0].Size() && !placed; ++t) {
            const RenderTextureDesc& texture = m_Colors[0][t].Texture;
            if (texture.Texture.Format != layer.Format)
                continue;
            // Grows the bins to cover texture t; it stops early if a push fails, which the next
            // line reports.
            while (bins.Size() <= t && bins.PushBack(LayerBin{})) { }
            if (bins.Size() <= t)
                return !LibraryLogger::LogAllocationFailure();
            LayerBin& bin = bins[t];
            // A bin is started only when its texture is first tried in this call; a texture whose
            // packer cannot start is skipped.
            if (!bin.Started) {
                if (!bin.Packer.Init(texture.Texture.Width, texture.Texture.Height, texture.Texture.Width))
                    continue;
                bin.Started = true;
            }
            placed = bin.Packer.Pack(width, height, layer.X, layer.Y);
            if (placed) {
                layer.TextureId = texture.ColorId;
                layer.TextureWidth = texture.Texture.Width;
                layer.TextureHeight = texture.Texture.Height;
            }
        }
        if (placed) {
            // Without a used set the texture is placed but not recorded as used by this
            // processing.
            if (used)
                used->Insert(layer.TextureId);
            continue;
        }

        // A new texture's side is the layer size rounded up to 64, at least MinLayerTextureSide
        // and at most the largest texture side.
        uint32_t textureWidth =
            ClampSide(std::max(RoundUp64(width), MinLayerTextureSide), m_MaxTextureWidth, "Scratch texture width (");
        uint32_t textureHeight =
            ClampSide(std::max(RoundUp64(height), MinLayerTextureSide), m_MaxTextureHeight, "Scratch texture height (");
        // When both sides are at or below the minimum the texture becomes a square of the larger
        // side.
        if (textureWidth <= MinLayerTextureSide && textureHeight <= MinLayerTextureSide)
            textureWidth = textureHeight = std::max(textureWidth, textureHeight);
        TextureDesc desc{};
        desc.Width = textureWidth;
        desc.Height = textureHeight;
        desc.MipLevels = 1;
        desc.SampleCount = 1;
        desc.Flags = 4;
        desc.RenderTarget = 1;
        desc.Format = layer.Format;
        ScratchColorEntry entry{};
        bool created = false;
        {
            // The library lock is held only around creation, which uses the library's shared
            // resource buffer.
            ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
            created = CreateColorTexture(desc, 0, "MirzelScratchLayerTexture", *m_Owner.LibraryBuffer, entry);
        }
        if (!created) {
            ReportScratchLayerAllocationFailure(width, height);
            return false;
        }
        // The frame being recorded is told of the new texture before the layer is placed in it.
        if (frame)
            frame->Notify(entry.Texture);
        // CreateColorTexture appended the new texture to pool 0, so it is the last entry and its
        // bin index is t.
        const uint32_t t = m_Colors[0].Size() - 1;
        while (bins.Size() <= t && bins.PushBack(LayerBin{})) { }
        bool fits = bins.Size() > t && bins[t].Packer.Init(textureWidth, textureHeight, textureWidth);
        if (fits) {
            bins[t].Started = true;
            fits = bins[t].Packer.Pack(width, height, layer.X, layer.Y);
        }
        if (!fits) {
            // Clamped to the largest texture and still too large.
            ReportScratchLayerAllocationFailure(width, height);
            continue;
        }
        layer.TextureId = entry.Texture.ColorId;
        layer.TextureWidth = textureWidth;
        layer.TextureHeight = textureHeight;
        if (used)
            used->Insert(layer.TextureId);
    }
    return true;
}

// Finds room for a region in one of the scene's atlas textures, or makes a new atlas texture. The
// region is padded by margin on each side, so with m_AtlasMargin 1 a 100-wide request needs 104
// pixels and is returned at x + 2 with width 100.
bool ScratchTextureManager::AllocateAtlasRegion(const TextureDesc& request, uint32_t sceneKey,
                                                BackendResourceBuffer& resources, const RenderTextureDesc* exclusions,
                                                uint32_t exclusionCount, uint32_t flags, ScratchRegion& out)
{
    out = ScratchRegion{};
    out.Target.ColorId = InvalidBackendId;
    out.Target.ResolveId = InvalidBackendId;
    out.Target.DepthStencilId = InvalidBackendId;
    const float margin = (flags & AtlasNoMargin) ? 0.0f : 2.0f * m_AtlasMargin;
    // Tested before the clamping below, which could otherwise hide a zero side.
    if (CeilSize(float(request.Width) + 2.0f * margin) == 0 || CeilSize(float(request.Height) + 2.0f * margin) == 0)
        return !LibraryLogger::LogAssert("Cannot create texture with width/height of zero!");
    // As for layers: no atlas is larger than the back end's textures, nor
    // its packer's nodes more than their width.
    const uint32_t width = ClampSide(request.Width, m_MaxTextureWidth, "Scratch texture width (");
    const uint32_t height = ClampSide(request.Height, m_MaxTextureHeight, "Scratch texture height (");
    const uint32_t regionWidth = std::min(CeilSize(float(width) + 2.0f * margin), m_MaxTextureWidth);
    const uint32_t regionHeight = std::min(CeilSize(float(height) + 2.0f * margin), m_MaxTextureHeight);

    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ScenePack* pack = FindPack(sceneKey);
    if (!pack)
        return !LibraryLogger::LogAssert("Scene scratch RTs info couldn't be found!");
    uint32_t x = 0;
    uint32_t y = 0;
    const ScratchColorEntry* chosen = nullptr;
    // A texture new to this frame: created, or serving again with the
    // pixels of an earlier frame.
    bool clear = false;
    // First fit over the scene's atlas textures, skipping other formats or sample counts, excluded
    // ids and textures this scene cannot take up.
    for (const ScratchColorEntry& entry : pack->AtlasCopy) {
        if (!MatchesRequest(entry.Texture.Texture, request) ||
            Excluded(entry.Texture.ColorId, exclusions, exclusionCount))
            continue;
        AtlasPacker* packer = FindOrAdoptPacker(*pack, entry.Texture);
        if (!packer)
            continue;
        StartPackerForProcessing(*pack, *packer, entry.Texture.Texture);
        if (packer->Packer.Pack(regionWidth, regionHeight, x, y)) {
            // Reads and clears the flag in one step, so only the first region after a restart
            // reports the texture.
            clear = std::exchange(packer->ClearPending, false);
            chosen = &entry;
            break;
        }
    }
    ScratchColorEntry created{};
    // Unless AtlasExactSize is set, a new atlas is at least m_MinimumAtlasSize on each side and
    // square unless AtlasNonSquare is set, then clamped to the largest texture.
    if (!chosen) {
        TextureDesc desc = request;
        desc.Width = width;
        desc.Height = height;
        if (!(flags & AtlasExactSize)) {
            desc.Width = std::max(regionWidth, m_MinimumAtlasSize);
            desc.Height = std::max(regionHeight, m_MinimumAtlasSize);
            if (!(flags & AtlasNonSquare))
                desc.Width = desc.Height = std::max(desc.Width, desc.Height);
            desc.Width = std::min(desc.Width, m_MaxTextureWidth);
            desc.Height = std::min(desc.Height, m_MaxTextureHeight);
        }
        desc.MipLevels = 1;
        desc.RenderTarget = 1;
        if (!CreateColorTexture(desc, 1, "MirzelScratchAtlasTexture", resources, created))
            return false;
        // At this point the texture is already in pool 1 and counted in its bytes.
        if (!pack->AtlasCopy.PushBack(created))
            return !LibraryLogger::LogAllocationFailure();
        // The packer starts as belonging to the current processing, so StartPackerForProcessing
        // will not restart it and drop this region.
        AtlasPacker packer{created.Texture.ColorId, TakeSparePacker(desc.Width), pack->Current};
        if (!packer.Packer.Init(desc.Width, desc.Height, desc.Width) || !pack->Packers.PushBack(std::move(packer)))
            return !LibraryLogger::LogAssert("Scratch texture pack was not created!");
        if (!pack->Packers[pack->Packers.Size() - 1].Packer.Pack(regionWidth, regionHeight, x, y))
            return !LibraryLogger::LogAssert("Scratch texture was not packed correctly!");
        // created lives until the return, so chosen stays valid below.
        chosen = &created;
        // A new texture's contents are undefined, so it is always reported.
        clear = true;
    }
    IdSet* used = UsedSet(*pack, false);
    // A missing used set is only asserted; the region is still handed out.
    if (!used)
        LibraryLogger::LogAssert("Collection for used scratch textures is not available!");
    else
        used->Insert(chosen->Texture.ColorId);
    // The offset is capped at half the smaller region side, so a region shrunk by clamping still
    // contains its start: a 4-pixel region with margin 8 gets offset 2.
    const uint32_t offset = std::min(uint32_t(margin), std::min(regionWidth, regionHeight) / 2);
    out.Target = chosen->Texture;
    out.X = x + offset;
    out.Y = y + offset;
    // The returned size never reaches past the padded region.
    out.Width = std::min(width, regionWidth - offset);
    out.Height = std::min(height, regionHeight - offset);
    if (clear)
        resources.Notify(out.Target);
    return true;
}

ScratchTextureManager::AtlasPacker* ScratchTextureManager::FindOrAdoptPacker(ScenePack& pack,
                                                                           const RenderTextureDesc& texture)
{
    for (AtlasPacker& candidate : pack.Packers) {
        if (candidate.TextureId == texture.ColorId)
            return &candidate;
    }
    // Another scene made the texture: this scene takes it up with a packer
    // of its own, but only while no processing under way holds it, as it
    // knows none of the regions placed there.
    if (!AtlasTextureFree(pack, texture.ColorId))
        return nullptr;
    const TextureDesc& desc = texture.Texture;
    // Empty for this processing; the texture's old pixels go at its first bind.
    AtlasPacker adopted{texture.ColorId, TakeSparePacker(desc.Width), pack.Current, true};
    if (!adopted.Packer.Init(desc.Width, desc.Height, desc.Width) || !pack.Packers.PushBack(std::move(adopted))) {
        LibraryLogger::LogAssert("Packing for scratch texture is missing!");
        return nullptr;
    }
    return &pack.Packers[pack.Packers.Size() - 1];
}

// Places a region inside one given texture that this scene's packers already know, with twice the
// atlas margin of padding per side. Unlike AllocateAtlasRegion, the returned size is the padded
// region and the position is not offset. The region's area is added to the texture's UsedArea in
// pool 1.
bool ScratchTextureManager::AcquireScratchTexture(uint32_t sceneKey, float width, float height,
                                                  const RenderTextureDesc& texture, BackendResourceBuffer& resources,
                                                  ScratchRegion& out)
{
    const uint32_t regionWidth = CeilSize(width + 4.0f * m_AtlasMargin);
    const uint32_t regionHeight = CeilSize(height + 4.0f * m_AtlasMargin);
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ScenePack* pack = FindPack(sceneKey);
    if (!pack)
        return !LibraryLogger::LogAssert("Scene scratch RTs info couldn't be found!");
    for (AtlasPacker& packer : pack->Packers) {
        if (packer.TextureId != texture.ColorId)
            continue;
        StartPackerForProcessing(*pack, packer, texture.Texture);
        // A full texture gives false without a log, so callers can try elsewhere.
        if (!packer.Packer.Pack(regionWidth, regionHeight, out.X, out.Y))
            return false;
        const bool clear = std::exchange(packer.ClearPending, false);
        out.Target = texture;
        out.Width = regionWidth;
        out.Height = regionHeight;
        for (ScratchColorEntry& entry : m_Colors[1]) {
            if (entry.Texture.ColorId == texture.ColorId)
                entry.UsedArea += uint64_t(regionWidth) * regionHeight;
        }
        if (clear)
            resources.Notify(texture);
        return true;
    }
    return !LibraryLogger::LogAssert("Given texture is not a scratch!");
}

// Only reports whether the texture is one of the scene's atlas textures; nothing is changed. A
// missing pack yields false after the assert.
bool ScratchTextureManager::ReleaseScratchTexture(uint32_t sceneKey, const RenderTextureDesc& texture)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ScenePack* pack = FindPack(sceneKey);
    if (!pack)
        return !LibraryLogger::LogAssert("Scene scratch RTs info couldn't be found!") && false;
    for (const ScratchColorEntry& entry : pack->AtlasCopy) {
        if (entry.Texture.ColorId == texture.ColorId)
            return true;
    }
    return false;
}

// Empties one atlas texture of the scene for the current processing. The texture must match the
// scene's record of it in size, sample count and format, no processing under way may hold it, and
// the scene must already have a packer for it.
bool ScratchTextureManager::RestartAtlasTexture(uint32_t sceneKey, const RenderTextureDesc& texture)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ScenePack* pack = FindPack(sceneKey);
    if (!pack)
        return false;
    const uint32_t id = texture.ColorId;
    const ScratchColorEntry* kept = nullptr;
    for (const ScratchColorEntry& entry : pack->AtlasCopy) {
        if (entry.Texture.ColorId == id)
            kept = &entry;
    }
    const TextureDesc& desc = texture.Texture;
    if (!kept || kept->Texture.Texture.Width != desc.Width || kept->Texture.Texture.Height != desc.Height ||
        kept->Texture.Texture.SampleCount != desc.SampleCount || kept->Texture.Texture.Format != desc.Format)
        return false;
    if (!AtlasTextureFree(*pack, id))
        return false;
    for (AtlasPacker& packer : pack->Packers) {
        if (packer.TextureId != id)
            continue;
        // Reported at its next region, which need not be the caller's: a
        // request may land in another texture first, leaving this one
        // emptied for later regions that must not read its old pixels.
        packer.Processing = pack->Current;
        packer.ClearPending = true;
        return RestartAtlasPacker(packer, desc);
    }
    return false;
}

// A texture is free when no processing under way uses it. In the calling scene's own pack only the
// current processing's set counts, as its earlier processings run before this one; in any other
// pack, and in the library's pack, every set counts. For example, a texture in the scene's own
// earlier set is still free.
bool ScratchTextureManager::AtlasTextureFree(const ScenePack& pack, uint32_t textureId)
{
    // The scene's earlier processings run before this one; the library's own
    // pack serves every scene, so there each processing under way counts.
    const ScenePack* library = FindPack(AllScenes);
    for (const auto& node : m_Packs) {
        const ScenePack& other = *node.Value;
        if (&other == &pack && &other != library) {
            const IdSet* current = other.UsedColor.Find(other.Current);
            if (current && current->Contains(textureId))
                return false;
        } else if (other.UsedColor.Any([textureId](const IdSet& used) { return used.Contains(textureId); })) {
            return false;
        }
    }
    return true;
}

// The packer is rebuilt only when its node count equals the texture's width; otherwise it keeps
// its placements and false is returned. The texture's used area restarts at 0.
bool ScratchTextureManager::RestartAtlasPacker(AtlasPacker& packer, const TextureDesc& texture)
{
    if (packer.Packer.NodeCount() != texture.Width)
        return false;
    for (ScratchColorEntry& entry : m_Colors[1]) {
        if (entry.Texture.ColorId == packer.TextureId)
            entry.UsedArea = 0;
    }
    return packer.Packer.Init(texture.Width, texture.Height, texture.Width);
}

void ScratchTextureManager::StartPackerForProcessing(const ScenePack& pack, AtlasPacker& packer,
                                                     const TextureDesc& texture)
{
    // Once per processing, before its first region: restarted later, the
    // packer would hand out this processing's regions a second time. What an
    // earlier processing placed is not read after its frame, so the texture
    // serves again rather than a new one being made every frame.
    if (packer.Processing == pack.Current)
        return;
    packer.Processing = pack.Current;
    // When the texture is still held elsewhere, the packer keeps its regions and new ones go after
    // them, with no clear reported.
    packer.ClearPending = AtlasTextureFree(pack, packer.TextureId) && RestartAtlasPacker(packer, texture);
}

// Empties the packer of a texture in whichever pack it is first found, flags the pool-1 entry for
// reinitializing and zeroes its used area. A node count that does not match the width stops
// everything before any state changes.
void ScratchTextureManager::ReinitializePack(const RenderTextureDesc& texture)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    for (auto& node : m_Packs) {
        for (AtlasPacker& packer : node.Value->Packers) {
            if (packer.TextureId != texture.ColorId)
                continue;
            if (packer.Packer.NodeCount() != texture.Texture.Width) {
                LibraryLogger::LogAssert("Scratch texture pack has an unexpected node count, unable to reinitialize!");
                return;
            }
            for (ScratchColorEntry& entry : m_Colors[1]) {
                if (entry.Texture.ColorId == texture.ColorId) {
                    entry.Reinitialize = 1;
                    entry.UsedArea = 0;
                }
            }
            packer.Packer.Init(texture.Texture.Width, texture.Texture.Height, texture.Texture.Width);
            return;
        }
    }
    LibraryLogger::LogAssert("Unable to find scratch texture pack to reinitialize!");
}

} // namespace mirzel
