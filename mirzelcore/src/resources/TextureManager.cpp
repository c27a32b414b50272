/*
 * Keeps the registry from image ids to their textures and turns each create, change and destroy
 * into commands on a back-end resource buffer. Every change to a record is queued in each scene's
 * changelog, which ApplyResourceChangelog later replays into that scene's own record map and then
 * empties. Render-surface textures are not destroyed when their image goes: they enter a hot
 * cache, are marked as used by the destroying scene's current processing, and
 * CreateImageSurfaceTexture takes a matching one back unless another scene's processing still uses
 * it. BeginSceneFrame opens a per-processing set of used texture ids, MarkUsedLocked fills it, and
 * EndSceneFrame drops it before trimming the cache.
 */
#include "resources/TextureManager.h"

#include "image/PixelOperations.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/NamedTexture.h"
#include "resources/ResourceDebugNames.h"
#include "resources/ResourceTracing.h"
#include "stream/BackendResourceBuffer.h"
#include "stream/ResourceCommandPayloads.h"
#include "threading/ConditionalMutexLock.h"

#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t ImageTextureKind = 2;
constexpr uint32_t IgnoredTextureFlag = 0x100;
constexpr int32_t RequestedFormatFlag = 0x2000;

// Logs the message and the id as two separate error entries; the result is whatever the second
// logging call returns.
bool LogMissing(const char* text, int32_t imageId)
{
    LibraryLogger::LogError(text);
    return LibraryLogger::LogParts(Logging::Error, "ID: ", uint32_t(imageId));
}

// The sides are whole numbers, so the product is at most 1e-5 only when a side is 0; for example 0
// x 512 is rejected while 1 x 1 passes.
bool ZeroArea(uint32_t width, uint32_t height)
{
    return std::fabs(float(width) * float(height)) <= 1e-5f;
}

// Copies the image's stored description for a sampled texture: one sample, and RenderTarget stays
// 0 from the value-initialised desc.
TextureDesc DescFromImage(const ImageTextureRequest& image)
{
    TextureDesc desc{};
    desc.Width = image.Width;
    desc.Height = image.Height;
    desc.MipLevels = image.Info.MipLevelCount;
    desc.SampleCount = 1;
    desc.Flags = uint32_t(image.Info.Flags);
    desc.Format = image.Info.Format;
    desc.TileMode = image.Info.TileMode;
    desc.BaseAlignment = image.Info.BaseAlignment;
    // Reserved is copied byte for byte, so SameSurface's memcmp later compares exactly these
    // bytes.
    std::memcpy(desc.Reserved, image.Info.Reserved0, sizeof(desc.Reserved));
    desc.ContentWidth = uint32_t(image.Info.ContentWidth);
    desc.ContentHeight = uint32_t(image.Info.ContentHeight);
    desc.OriginKind = image.Info.OriginKind;
    return desc;
}

// Ids set to InvalidBackendId mark a record as a plain texture; DestroyImageTexture,
// GetRenderTargetTexture and CopyTextures all test ColorId for it.
RenderTextureDesc EmptyRender()
{
    RenderTextureDesc render{};
    render.Texture.SampleCount = 1;
    render.ColorId = InvalidBackendId;
    render.DepthStencilId = InvalidBackendId;
    render.ResolveId = InvalidBackendId;
    return render;
}

// The fields a reused surface must match.
bool SameSurface(const TextureDesc& a, const TextureDesc& b)
{
    // Only single-mip, untiled surfaces with zero base alignment can ever match, whatever the
    // other desc holds; a cached entry with MipLevels 2 is never reused.
    return a.Width == b.Width && a.Height == b.Height && a.MipLevels == 1 && b.MipLevels == 1 &&
           a.SampleCount == b.SampleCount && a.Flags == b.Flags && a.RenderTarget == b.RenderTarget &&
           a.Format == b.Format && a.TileMode == 0 && b.TileMode == 0 && a.BaseAlignment == 0 && b.BaseAlignment == 0 &&
           std::memcmp(a.Reserved, b.Reserved, sizeof(a.Reserved)) == 0 && a.ContentWidth == b.ContentWidth &&
           a.ContentHeight == b.ContentHeight;
}

} // namespace

TextureManager::TextureManager() = default;
TextureManager::~TextureManager() = default;

// Estimates an entry's memory for the cache byte budget from its colour surface, any resolve copy
// and any depth-stencil.
uint64_t TextureManager::CacheEntryBytes(const RenderTextureDesc& render)
{
    const TextureDesc& t = render.Texture;
    const uint64_t single = ComputeSurfaceByteSize(t.Width, t.Height, uint32_t(t.Format));
    const uint64_t samples = t.SampleCount ? t.SampleCount : 1;
    // A multisampled surface also counts one single-sample copy for its resolve: with S bytes per
    // sample and 4 samples this gives 4S + S = 5S, while 1 sample gives S.
    uint64_t bytes = single * samples + (samples == 1 ? 0 : single);
    // Depth-stencil is counted at 4 bytes per sample: 100 x 100 with 1 sample adds 40000 bytes.
    if (render.DepthStencilId != InvalidBackendId)
        bytes += uint64_t(render.DepthStencil.Width) * render.DepthStencil.Height * render.DepthStencil.SampleCount * 4;
    return bytes;
}

bool TextureManager::StoreRecord(int32_t imageId, const TextureRecord& record)
{
    // Inserts or, for an id already present, overwrites, so the registry holds at most one record
    // per image id.
    auto [stored, inserted] = m_Registry.TryEmplace(uint32_t(imageId), record);
    // A null slot means the map could not grow; the record is lost and no changelog entry is made.
    if (!stored)
        return !LibraryLogger::LogAllocationFailure();
    if (!inserted)
        *stored = record;
    // Queued even on overwrite, so every scene re-reads the new record at its next changelog
    // apply.
    AddToChangelogs(uint32_t(imageId));
    return true;
}

void TextureManager::AddToChangelogs(uint32_t imageId)
{
    // Scenes added later do not receive earlier ids; a failed push leaves that scene without the
    // change.
    for (auto& node : m_Changelogs) {
        Changelog& log = node.Value;
        if (!log.Added.PushBack(imageId))
            LibraryLogger::LogAllocationFailure();
    }
}

void TextureManager::RemoveFromChangelogs(uint32_t imageId)
{
    for (auto& node : m_Changelogs) {
        Changelog& log = node.Value;
        bool pending = false;
        // When the id is still waiting in Added, that scene never received it, so dropping it from
        // Added is enough and no removal is recorded; memmove keeps the remaining ids in order and
        // only the first match is taken.
        for (uint32_t i = 0; i < log.Added.Size(); ++i) {
            if (log.Added[i] == imageId) {
                std::memmove(&log.Added[i], &log.Added[i] + 1, sizeof(uint32_t) * (log.Added.Size() - i - 1));
                log.Added.Resize(log.Added.Size() - 1);
                pending = true;
                break;
            }
        }
        // Otherwise the scene already holds a copy and must erase it; Removed is keyed by id, so
        // repeated removals collapse into one entry.
        if (!pending && !log.Removed.TryEmplace(imageId, uint8_t(1)).first)
            LibraryLogger::LogAllocationFailure();
    }
}

bool TextureManager::CreateImageTexture(const ImageTextureRequest& image, const PixelData* pixels,
                                        BackendResourceBuffer& resources)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Checked before an id is drawn, so a rejected image consumes no backend id and starts no
    // trace.
    if (ZeroArea(image.Width, image.Height))
        return !LibraryLogger::LogAssert("Cannot create texture for image with width/height of zero!");
    const TextureDesc desc = DescFromImage(image);
    const uint32_t id = m_Owner.Ids->NewTextureId();
    TraceResourceBegin(TraceTextureCreated, id, ImageTextureKind);

    // Each path below sets this; Refused means the buffer took no command and the fresh id is not
    // recorded.
    uint32_t appended = PayloadStream::Refused;
    if (pixels && pixels->Data) {
        // Swapping needs both an RGBA8 format and caps that ask for it; with no caps the pixels go
        // as they are.
        const bool swap = desc.Format == PixelFormat::RGBA8 && m_Owner.Caps && m_Owner.Caps->SwapRedBlueOnUpload;
        if (swap) {
            // A zero length still requests one byte so the allocator never sees size 0; the
            // alignment of 16 must match the free below.
            auto* swapped = static_cast<uint8_t*>(LibraryAllocate(pixels->Length ? pixels->Length : 1, 16));
            if (!swapped) {
                TraceResourceEnd(TraceTextureCreated, id, ImageTextureKind);
                return !LibraryLogger::LogAllocationFailure();
            }
            SwapRedBlue(static_cast<const uint8_t*>(pixels->Data), swapped, pixels->Length);
            appended = resources.AppendCreateTextureWithData(id, desc, swapped, pixels->Length);
            // The swapped copy is released right after the append call returns.
            LibraryFree(swapped, 16);
        } else if (!pixels->StaysValid) {
            appended = resources.AppendCreateTextureWithData(id, desc, pixels->Data, pixels->Length);
        } else {
            appended = resources.CreateTextureWithData(id, desc, pixels->Data, pixels->Length);
        }
    } else {
        appended = resources.CreateTexture(id, desc);
    }
    // Every failing exit after TraceResourceBegin ends the trace, so begin and end stay paired.
    if (appended == PayloadStream::Refused) {
        TraceResourceEnd(TraceTextureCreated, id, ImageTextureKind);
        return false;
    }
    CheckNewBackendId(id);
    // The empty render description marks this as a plain image texture whose id is TextureId.
    TextureRecord record{EmptyRender(), id, desc, 0};
    const bool stored = StoreRecord(image.ImageId, record);
    TraceResourceValue(TraceTextureCount, uint32_t(m_Registry.Size()));
    TraceResourceEnd(TraceTextureCreated, id, ImageTextureKind);
    return stored;
}

bool TextureManager::CreateImageSurfaceTexture(const ImageTextureRequest& image, PixelFormat requestedFormat,
                                               uint32_t sceneId, BackendResourceBuffer& resources)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (ZeroArea(image.Width, image.Height))
        return !LibraryLogger::LogAssert("Cannot create texture for image with width/height of zero!");
    TextureDesc desc{};
    desc.Width = image.Width;
    desc.Height = image.Height;
    desc.MipLevels = 1;
    // Multisampling is used only when caps exist, support it and the image asks for a nonzero
    // count; otherwise one sample.
    desc.SampleCount = m_Owner.Caps && m_Owner.Caps->SupportsMultisampling && image.SampleCount ? image.SampleCount : 1;
    desc.Flags = uint32_t(image.Info.Flags) | 4;
    desc.RenderTarget = 1;
    // The request flag chooses the caller's format over the image's stored one.
    desc.Format = (image.Info.Flags & RequestedFormatFlag) ? requestedFormat : image.Info.Format;
    desc.ContentWidth = image.Width;
    desc.ContentHeight = image.Height;

    RenderTextureDesc render = EmptyRender();
    bool reused = false;
    // Takes the first cached entry that matches; the requesting scene's own processings are not
    // checked, so its own released surfaces are reusable at once.
    for (uint32_t i = 0; i < m_Cache.Size(); ++i) {
        const TextureCacheEntry& entry = m_Cache[i];
        // A texture another scene's frame in flight still draws is not free.
        if (!SameSurface(entry.Render.Texture, desc) || UsedByAnyProcessing(entry.Render.ColorId, sceneId))
            continue;
        render = entry.Render;
        // Subtracted before the entry is removed so m_CachedBytes stays the sum of the ByteSize of
        // the entries in m_Cache.
        m_CachedBytes -= entry.ByteSize;
        RemoveCacheEntry(i);
        reused = true;
        break;
    }
    if (!reused) {
        TraceResourceBegin(TraceTextureCreated, InvalidBackendId, RenderTextureKind);
        const bool created =
            CreateNamedTexture(desc, render, resources, "MirzelImageSurface", true, *m_Owner.Ids, *m_Owner.Caps);
        TraceResourceEnd(TraceTextureCreated, InvalidBackendId, RenderTextureKind);
        if (!created)
            return false;
    } else {
        // Renames the reused texture, which carried the cached name while it waited.
        SetTextureDebugName(render, "MirzelImageSurface", &resources);
    }
    // Recording it in this scene's current processing keeps other scenes from taking it from the
    // cache while this frame is in flight.
    MarkUsedLocked(sceneId, render.ColorId);
    // A render-surface record uses its colour id as TextureId.
    const bool stored = StoreRecord(image.ImageId, TextureRecord{render, render.ColorId, render.Texture, 0});
    TraceResourceValue(TraceTextureCount, uint32_t(m_Registry.Size()));
    return stored;
}

void TextureManager::MatchRenderSurfaceFormat(int32_t imageId, PixelFormat targetFormat, uint32_t sceneId,
                                              BackendResourceBuffer& resources)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Find is skipped on an empty registry; both ways a missing record returns quietly.
    const TextureRecord* record = m_Registry.Empty() ? nullptr : m_Registry.Find(uint32_t(imageId));
    if (!record)
        return;
    if (record->Render.ColorId == InvalidBackendId) {
        LibraryLogger::LogAssert("Image for buffer rendering is not actual render surface. Please create the image "
                                 "with IMP_RenderSurface");
        return;
    }
    if (record->Render.Texture.Format == targetFormat)
        return;
    // The buffer's draws are built for the scene target's format (pipelines,
    // linear blending): the surface is made anew in it, its pixels are lost.
    const RenderTextureDesc old = record->Render;
    TraceResourceBegin(TraceTextureCreated, InvalidBackendId, RenderTextureKind);
    TextureDesc desc = old.Texture;
    desc.Format = targetFormat;
    RenderTextureDesc render = EmptyRender();
    const bool created =
        CreateNamedTexture(desc, render, resources, "MirzelImageSurface", true, *m_Owner.Ids, *m_Owner.Caps);
    // The new texture is created before the old one is destroyed; on failure the old texture and
    // record stay untouched.
    if (created) {
        // A resolve id equal to the colour id names the same texture, so it is destroyed only
        // once.
        if (old.ResolveId != InvalidBackendId && old.ResolveId != old.ColorId)
            DestroyTextureId(old.ResolveId, resources);
        DestroyTextureId(old.ColorId, resources);
        MarkUsedLocked(sceneId, render.ColorId);
        StoreRecord(imageId, TextureRecord{render, render.ColorId, render.Texture, 0});
    }
    TraceResourceEnd(TraceTextureCreated, InvalidBackendId, RenderTextureKind);
}

bool TextureManager::WrapUserTexture(const UserTextureRequest& request, BackendResourceBuffer& resources)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Whatever the caller describes, a wrapped texture is registered single-sampled, not a render
    // target and without unordered access.
    TextureDesc desc = request.Desc;
    desc.SampleCount = 1;
    desc.RenderTarget = 0;
    desc.UnorderedAccess = 0;
    const uint32_t id = m_Owner.Ids->NewTextureId();
    TraceResourceBegin(TraceTextureCreated, id, ImageTextureKind);
    if (resources.WrapUserTexture(id, desc, request.Native) == PayloadStream::Refused) {
        TraceResourceEnd(TraceTextureCreated, id, ImageTextureKind);
        return false;
    }
    // Ids carrying this flag skip the new-id check.
    if (!(desc.Flags & IgnoredTextureFlag))
        CheckNewBackendId(id);
    const bool stored = StoreRecord(request.ImageId, TextureRecord{EmptyRender(), id, desc, request.UserValue});
    TraceResourceValue(TraceTextureCount, uint32_t(m_Registry.Size()));
    TraceResourceEnd(TraceTextureCreated, id, ImageTextureKind);
    return stored;
}

bool TextureManager::ChangeWrappedTexture(const UserTextureRequest& request, BackendResourceBuffer& resources)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    TextureRecord* record = m_Registry.Find(uint32_t(request.ImageId));
    if (!record)
        return !LogMissing("Trying to Change missing wrapped texture!", request.ImageId);
    if (!(request.Desc.Flags & IgnoredTextureFlag))
        LibraryLogger::LogAssert("Textures passed to ChangeWrappedTexture are expected to be ignored.");
    // Destroy and rewrap reuse the same TextureId, so records that scenes already copied still
    // name a valid id; the destroy must come first.
    resources.DestroyTexture(record->TextureId);
    resources.WrapUserTexture(record->TextureId, request.Desc, request.Native);
    record->Desc = request.Desc;
    record->UserValue = request.UserValue;
    // Remove then add forces every scene to pick up the new description, even scenes that already
    // applied the old one.
    RemoveFromChangelogs(uint32_t(request.ImageId));
    AddToChangelogs(uint32_t(request.ImageId));
    return true;
}

bool TextureManager::UpdateImageTexture(int32_t imageId, const void* pixels, BackendResourceBuffer& resources)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    const TextureRecord* record = m_Registry.Find(uint32_t(imageId));
    if (!record)
        return !LogMissing("Trying to update missing texture!", imageId);
    const TextureDesc& desc = record->Desc;
    // The frame's memory travels with the frame's result up to its execution.
    auto* update = static_cast<TextureUpdateData*>(
        ThreadScratchArena::AllocateSecondary(sizeof(TextureUpdateData), alignof(TextureUpdateData)));
    auto* region = static_cast<TextureRegion*>(
        ThreadScratchArena::AllocateSecondary(sizeof(TextureRegion), alignof(TextureRegion)));
    auto* data = static_cast<const void**>(ThreadScratchArena::AllocateSecondary(sizeof(void*), alignof(void*)));
    if (!update || !region || !data)
        return !LibraryLogger::LogAllocationFailure();
    const void* source = pixels;
    // With null pixels nothing is swapped and null is passed on as the source.
    if (desc.Format == PixelFormat::RGBA8 && m_Owner.Caps && m_Owner.Caps->SwapRedBlueOnUpload && pixels) {
        // Counts 4 bytes per pixel: a 64 x 32 image swaps 8192 bytes; a zero count still requests
        // one byte.
        const uint64_t bytes = uint64_t(desc.Width) * desc.Height * 4;
        auto* swapped = static_cast<uint8_t*>(ThreadScratchArena::AllocateSecondary(bytes ? bytes : 1, 16));
        if (!swapped)
            return !LibraryLogger::LogAllocationFailure();
        SwapRedBlue(static_cast<const uint8_t*>(pixels), swapped, bytes);
        source = swapped;
    }
    *region = TextureRegion{0, 0, desc.Width, desc.Height};
    *data = source;
    *update = TextureUpdateData{region, data, 1, 1, {0, 0, 0}};
    const bool transitions = m_Owner.Caps && m_Owner.Caps->TracksResourceStates;
    // On back ends that track states the texture leaves ShaderResource for the copy and is
    // returned to it afterwards, so draws after the update see it in the expected state.
    if (transitions)
        resources.TransitionTexture(record->TextureId, TextureState::ShaderResource, TextureState::CopyDestination);
    resources.UpdateTexture(record->TextureId, desc, update);
    if (transitions)
        resources.TransitionTexture(record->TextureId, TextureState::CopyDestination, TextureState::ShaderResource);
    return true;
}

bool TextureManager::DestroyImageTexture(int32_t imageId, uint32_t sceneId, BackendResourceBuffer& resources,
                                         BackendResourceBuffer* sceneBuffer)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    TextureRecord* record = m_Registry.Find(uint32_t(imageId));
    if (!record)
        return !LogMissing("Trying to destroy missing texture!", imageId);
    // Copied because Erase below releases the record's slot while its fields are still needed.
    const TextureRecord copy = *record;
    if (copy.Render.ColorId == InvalidBackendId) {
        TraceResourceBegin(TraceTextureDestroyed, copy.TextureId, ImageTextureKind);
        // A plain texture is destroyed at once; DestroyTextureId keeps the id for a retry if the
        // buffer refuses it.
        DestroyTextureId(copy.TextureId, resources);
        m_Registry.Erase(uint32_t(imageId));
        RemoveFromChangelogs(uint32_t(imageId));
        TraceResourceEnd(TraceTextureDestroyed, copy.TextureId, ImageTextureKind);
    } else {
        // Only logged: the destroy still proceeds with the given scene id.
        if (!sceneBuffer || sceneId == InvalidBackendId)
            LibraryLogger::LogAssert(
                "Trying to destroy render images through non-scene context (TextAtlasManager or "
                "CommandBuffersCapturer)This is currently not supported by the TextureManager as destroying render "
                "images involves a global cache that works based on scene usage of these texture resources");
        const TextureCacheEntry entry{copy.Render, CacheEntryBytes(copy.Render)};
        if (!m_Cache.PushBack(entry)) {
            // No room to keep it: the texture goes at once.
            DestroyTextureInto(entry, &resources);
        } else {
            m_CachedBytes += entry.ByteSize;
            SetTextureDebugName(copy.Render, "MirzelDeletedHotCached", &resources);
            // Marks the cached texture under the destroying scene's processing, so other scenes
            // cannot take it back while that frame runs; trimming defers its destruction too.
            MarkUsedLocked(sceneId, copy.Render.ColorId);
        }
        m_Registry.Erase(uint32_t(imageId));
        RemoveFromChangelogs(uint32_t(imageId));
    }
    TraceResourceValue(TraceTextureCount, uint32_t(m_Registry.Size()));
    return true;
}

// Returns a copy, so the caller's record stays unchanged by later registry updates.
bool TextureManager::FindTexture(int32_t imageId, TextureRecord& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    const TextureRecord* record = m_Registry.Find(uint32_t(imageId));
    if (!record)
        return !LogMissing("Trying to get missing texture!", imageId);
    out = *record;
    return true;
}

bool TextureManager::FindTextureQuietly(int32_t imageId, TextureRecord& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    const TextureRecord* record = m_Registry.Find(uint32_t(imageId));
    if (record)
        out = *record;
    // Same lookup as FindTexture, but a miss logs nothing.
    return record != nullptr;
}

bool TextureManager::GetRenderTargetTexture(int32_t imageId, RenderTextureDesc& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    const TextureRecord* record = m_Registry.Find(uint32_t(imageId));
    if (!record)
        return false;
    if (record->Render.ColorId == InvalidBackendId)
        return !LibraryLogger::LogAssert("Trying to use non-render surface image as a render target. Please create "
                                         "the image with IMP_RenderSurface");
    out = record->Render;
    return true;
}

void TextureManager::AddScene(uint32_t sceneId)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // When the changelog insert fails the scene-frames insert is not tried, and the scene stays
    // only partly added.
    if (!m_Changelogs.TryEmplace(sceneId).first || !m_Scenes.TryEmplace(sceneId).first)
        LibraryLogger::LogAllocationFailure();
}

void TextureManager::RemoveScene(uint32_t sceneId)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Erasing both maps drops the scene's pending changes and in-flight sets; no texture is
    // destroyed here.
    m_Changelogs.Erase(sceneId);
    m_Scenes.Erase(sceneId);
}

bool TextureManager::HasScene(uint32_t sceneId)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_Scenes.Find(sceneId) != nullptr;
}

void TextureManager::ApplyResourceChangelog(uint32_t sceneId, IdHashMap<TextureRecord>& collection)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    Changelog* log = m_Changelogs.Find(sceneId);
    if (!log) {
        LibraryLogger::LogParts(Logging::Error,
                                "Cannot update missing resource changelog for scene with ID: ", sceneId);
        return;
    }
    // Nothing to do when both lists are empty.
    if (log->Added.Empty() && log->Removed.Empty())
        return;
    // Removals are applied before additions, so an id both removed and re-added, as
    // ChangeWrappedTexture does, ends up present with its new record.
    for (const auto& node : log->Removed)
        collection.Erase(node.Key);
    for (uint32_t imageId : log->Added) {
        const TextureRecord* record = m_Registry.Find(imageId);
        // Ids leave Added when their record is destroyed, so a miss here points at an
        // inconsistency; the id is skipped.
        if (!record) {
            LibraryLogger::LogAssert("Manager resource was not found during changelog update!");
            continue;
        }
        auto [stored, inserted] = collection.TryEmplace(imageId, *record);
        if (!stored)
            LibraryLogger::LogAllocationFailure();
        else if (!inserted)
            *stored = *record;
    }
    // Both lists are emptied even when some entries failed, so a failed entry is not retried.
    log->Added.Clear();
    log->Removed.Clear();
}

void TextureManager::BeginSceneFrame(uint32_t sceneId, uint64_t processing)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    SceneFrames* frames = m_Scenes.Find(sceneId);
    if (!frames) {
        LibraryLogger::LogAssert("Unable to find resource collections for the given scene!");
        return;
    }
    // Later marks go to this processing's set until the next BeginSceneFrame for the scene.
    frames->Current = processing;
    if (!frames->Used.FindOrAdd(processing))
        LibraryLogger::LogAllocationFailure();
    // Counted even if the set could not be added.
    ++frames->InFlight;
}

void TextureManager::MarkSceneTexture(uint32_t sceneId, uint32_t textureId)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    MarkUsedLocked(sceneId, textureId);
}

// The caller must hold the manager mutex; only MarkSceneTexture takes it on the way here.
void TextureManager::MarkUsedLocked(uint32_t sceneId, uint32_t textureId)
{
    SceneFrames* frames = m_Scenes.Find(sceneId);
    // Fails when no BeginSceneFrame opened the current processing, for example before the scene's
    // first frame or after EndSceneFrame removed it.
    IdHashMap<uint8_t>* used = frames ? frames->Used.Find(frames->Current) : nullptr;
    if (!used) {
        LibraryLogger::LogAssert("Scene scratch RTs info couldn't be found!");
        return;
    }
    if (!used->TryEmplace(textureId, uint8_t(1)).first)
        LibraryLogger::LogAllocationFailure();
}

// Scans every processing set of every other scene; the caller must hold the manager mutex.
bool TextureManager::UsedByAnyProcessing(uint32_t textureId, uint32_t exceptScene)
{
    for (const auto& scene : m_Scenes) {
        if (scene.Key == exceptScene)
            continue;
        if (scene.Value.Used.Any([textureId](const IdHashMap<uint8_t>& used) { return used.Find(textureId); }))
            return true;
    }
    return false;
}

void TextureManager::EndSceneFrame(uint32_t sceneId, uint64_t processing)
{
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        if (SceneFrames* frames = m_Scenes.Find(sceneId)) {
            // Kept from going below zero when ends outnumber begins.
            if (frames->InFlight)
                --frames->InFlight;
            // Dropping the set frees its textures from this processing's hold, so the trim below
            // may destroy or reuse them.
            if (IdHashMap<uint8_t>* used = frames->Used.Remove(processing))
                used->Clear();
        } else {
            LibraryLogger::LogAssert("Unable to find resource collections for the given scene!");
        }
    }
    TrimTextureCache();
}

uint32_t TextureManager::RegistrySize()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return uint32_t(m_Registry.Size());
}

bool TextureManager::CopyTextures(pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory>& registered,
                                  pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory>& cached)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Room for both lists is reserved first so no push back fails halfway; on failure neither list
    // is changed.
    if (!registered.Reserve(registered.Size() + uint32_t(m_Registry.Size())) ||
        !cached.Reserve(cached.Size() + m_Cache.Size()))
        return false;
    for (const auto& node : m_Registry) {
        const TextureRecord& record = node.Value;
        RenderTextureDesc render = record.Render;
        // A plain texture is described with its own id as both colour and resolve id and no
        // depth-stencil.
        if (render.ColorId == InvalidBackendId) {
            render.Texture = record.Desc;
            render.ColorId = record.TextureId;
            render.ResolveId = record.TextureId;
        }
        registered.PushBack(render);
    }
    for (uint32_t i = 0; i < m_Cache.Size(); ++i)
        cached.PushBack(m_Cache[i].Render);
    return true;
}

} // namespace mirzel
