/*
 * Keeps one persistent render texture per composition id for a scene and hands it to layers as
 * their draw target. AssignCompositionTextures walks the frame's layers under the manager mutex.
 * AssignLocked sizes each texture from the layer's bounds plus shader margin, creates or
 * re-creates it through the scene's target resource buffer, and writes target and region into the
 * layer. Entries come from RegisterComposition or from the first draw. DeleteCompositionTexture
 * queues an entry's texture in m_PendingRelease, ReleasePending later writes those releases into a
 * buffer, and DestroyResources releases everything on the render thread.
 */
#include "scene/CompositorTextureManager.h"

#include "batching/LayerRecord.h"
#include "logging/LibraryLogger.h"
#include "recording/CommandBufferImpl.h"
#include "recording/ShaderMargins.h"
#include "resources/ResourceDebugNames.h"
#include "resources/ResourceTracing.h"
#include "resources/TextureSides.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

constexpr uint32_t CompositionTraceKind = 4;
constexpr const char* PersistentLayerName = "<persistent-layer>";

} // namespace

CompositorTextureManager::CompositorTextureManager(SceneImpl* scene)
    : m_Scene(scene)
    , m_Library(scene->Library())
{
}

bool CompositorTextureManager::CreateCompositionTexture(RenderTextureDesc& texture, BackendResourceBuffer& resources)
{
    // A zero width or height drives the product under the tolerance; then no ids are taken and
    // nothing is created.
    if (std::fabs(float(texture.Texture.Width) * float(texture.Texture.Height)) < 1e-5f)
        return !LibraryLogger::LogAssert("Cannot create texture for composition with width/height of zero!");
    texture.ColorId = m_Library->BackendIds().NewTextureId();
    TraceResourceBegin(TraceTextureCreated, texture.ColorId, CompositionTraceKind);
    resources.CreateTexture(texture.ColorId, texture.Texture);
    TraceResourceEnd(TraceTextureCreated, texture.ColorId, CompositionTraceKind);
    const RendererCaps& caps = m_Library->Caps();
    // ResolveId defaults to ColorId, so a single-sampled texture resolves to itself and
    // ReleaseTextures destroys one id.
    texture.ResolveId = texture.ColorId;
    // A separate resolve texture of the same size and format, but with SampleCount 1, exists only
    // for a multisampled texture on a back end that resolves or defers resolves. For example, a
    // texture with 4 samples gets a second, single-sampled texture.
    if (texture.Texture.SampleCount >= 2 && (caps.ResolvesMultisampledTargets || caps.DefersMultisampleResolve)) {
        TextureDesc resolve = texture.Texture;
        resolve.SampleCount = 1;
        texture.ResolveId = m_Library->BackendIds().NewTextureId();
        TraceResourceBegin(TraceTextureCreated, texture.ResolveId, CompositionTraceKind);
        resources.CreateTexture(texture.ResolveId, resolve);
        TraceResourceEnd(TraceTextureCreated, texture.ResolveId, CompositionTraceKind);
    }
    SetTextureDebugName(texture, "MirzelCompositorTexture", &resources);
    return true;
}

void CompositorTextureManager::ReleaseTextures(const RenderTextureDesc& texture, BackendResourceBuffer& resources)
{
    TraceResourceBegin(TraceTextureDestroyed, texture.ColorId, CompositionTraceKind);
    resources.DestroyTexture(texture.ColorId);
    // Mirrors the creation rule: the resolve id is destroyed only when it is distinct and valid.
    if (texture.ResolveId != texture.ColorId && texture.ResolveId != InvalidBackendId)
        resources.DestroyTexture(texture.ResolveId);
    TraceResourceEnd(TraceTextureDestroyed, texture.ColorId, CompositionTraceKind);
}

bool CompositorTextureManager::AssignCompositionTextures(const RenderTextureDesc& frameTarget, LayerRecord* layers,
                                                         uint32_t count)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    for (uint32_t i = 0; i < count; ++i) {
        LayerRecord& layer = layers[i];
        // Layers with no buffer, or with neither a composition name nor bounds, get no texture.
        if (!layer.Buffer || !(layer.CompositionName || layer.CompositionBounds))
            continue;
        // The first failing layer ends the walk, so the layers after it are not visited this
        // frame.
        if (!AssignLocked(frameTarget, layer))
            return false;
    }
    return true;
}

bool CompositorTextureManager::AssignLocked(const RenderTextureDesc& frameTarget, LayerRecord& layer)
{
    BackendResourceBuffer* resources = nullptr;
    {
        // The scene's target lock is held only while the resource buffer is fetched.
        OwnedConditionalMutexLock mapLock(m_Scene->TargetLock(), LibraryLockingSwitch());
        resources = m_Scene->GetTargetResourceCommands(~0ull);
    }
    if (!resources)
        return !LibraryLogger::LogAllocationFailure();

    CommandBufferImpl& buffer = *layer.Buffer;
    const uint32_t id = uint32_t(buffer.CompositionId());
    const Vec2 margin = ComputeSublayerShaderMargin(buffer, MinimumMargin);
    // The texture leaves 2 margins on each side of the bounds, plus one texel. For example, a
    // width of 100.3 with margin.X 2 gives 101 + 1 + 8 = 110.
    const float neededWidth = std::ceil(layer.Bounds.Width) + 1.0f + 4.0f * margin.X;
    const float neededHeight = std::ceil(layer.Bounds.Height) + 1.0f + 4.0f * margin.Y;
    // Hostile bounds, transforms or filter radii make sizes no texture has;
    // checked before they become sides, and reported once, as a page sends
    // the same every frame.
    if (std::isnan(neededWidth) || std::isnan(neededHeight) || neededWidth < 0.0f || neededHeight < 0.0f) {
        // The flag lives on the manager, so the error is logged at most once per scene.
        if (!std::exchange(m_UnsizedLogged, true))
            LibraryLogger::LogParts(Logging::Error, "Layer of composition ", id,
                                    " has a NaN or negative size: it gets no composition texture!");
        return true;
    }
    const RendererCaps& caps = m_Library->Caps();
    // A cap of 0 means the back end reports no limit.
    const uint32_t maxWidth = caps.MaxTextureWidth ? caps.MaxTextureWidth : UINT32_MAX;
    const uint32_t maxHeight = caps.MaxTextureHeight ? caps.MaxTextureHeight : UINT32_MAX;
    // Both sides share m_ClampLogged, so one clamp warning covers width and height. An infinite
    // size becomes UINT32_MAX and then the cap.
    const uint32_t width = ClampSide(CeilSize(neededWidth), maxWidth, "Composition texture width (", &m_ClampLogged);
    const uint32_t height =
        ClampSide(CeilSize(neededHeight), maxHeight, "Composition texture height (", &m_ClampLogged);

    RenderTextureDesc desc{};
    desc.Texture.Width = width;
    desc.Texture.Height = height;
    desc.Texture.MipLevels = 1;
    // The sample count follows the frame target only when the back end multisamples; a count of 0
    // is treated as 1.
    desc.Texture.SampleCount = m_Library->Caps().SupportsMultisampling ? frameTarget.Texture.SampleCount : 1;
    if (desc.Texture.SampleCount == 0)
        desc.Texture.SampleCount = 1;
    desc.Texture.RenderTarget = 1;
    desc.Texture.Format = frameTarget.Texture.Format;
    desc.Texture.ContentWidth = width;
    desc.Texture.ContentHeight = height;
    desc.ColorId = InvalidBackendId;
    desc.DepthStencilId = InvalidBackendId;
    desc.ResolveId = InvalidBackendId;

    const auto fail = [&](uint32_t w, uint32_t h) {
        LibraryLogger::LogParts(Logging::Error, "Unable to allocate scratch texture for layer! Sizes: ", uint64_t(w),
                                " ", uint64_t(h));
        return false;
    };

    // Entries are keyed by the buffer's composition id cast to uint32_t.
    Entry* entry = m_Entries.Find(id);
    if (!entry) {
        if (!CreateCompositionTexture(desc, *resources))
            return fail(width, height);
        auto [slot, inserted] = m_Entries.TryEmplace(id);
        // If the map cannot store the entry, the textures just created are released again.
        if (!slot) {
            ReleaseTextures(desc, *resources);
            return !LibraryLogger::LogAllocationFailure();
        }
        slot->Id = int32_t(id);
        const LibraryString& name = buffer.CompositionName();
        // An empty composition name is stored as the persistent-layer placeholder.
        slot->Name.Assign(name.Empty() ? std::string_view(PersistentLayerName) : name.View());
        slot->Texture = desc;
        entry = slot;
    } else {
        // An entry from RegisterComposition, or one whose re-creation failed, has no texture yet;
        // it is created at the exact needed size first.
        if (entry->Texture.ColorId == InvalidBackendId) {
            if (!CreateCompositionTexture(desc, *resources))
                return fail(width, height);
            entry->Texture = desc;
        }
        const TextureDesc& existing = entry->Texture.Texture;
        // The texture is re-created when it is too small, more than twice the needed size, or in
        // another format. For example, an existing width of 300 is re-created for a needed 140
        // (280 < 300) but kept for 151 (302 ≥ 300).
        const bool resize = width > existing.Width || height > existing.Height ||
                            2 * uint64_t(width) < existing.Width || 2 * uint64_t(height) < existing.Height ||
                            desc.Texture.Format != existing.Format;
        if (resize) {
            ReleaseTextures(entry->Texture, *resources);
            RenderTextureDesc grown = desc;
            // The new size is 1.5 times the unrounded need, capped at the back-end maximum. For
            // example, a need of 110 gives 165, leaving room to grow before the next re-create.
            grown.Texture.Width = std::min(CeilSize(1.5f * neededWidth), maxWidth);
            grown.Texture.Height = std::min(CeilSize(1.5f * neededHeight), maxHeight);
            grown.Texture.ContentWidth = grown.Texture.Width;
            grown.Texture.ContentHeight = grown.Texture.Height;
            if (!CreateCompositionTexture(grown, *resources)) {
                // The released texture must not be drawn into again: the next
                // frame creates a new one.
                entry->Texture.ColorId = InvalidBackendId;
                entry->Texture.ResolveId = InvalidBackendId;
                return fail(grown.Texture.Width, grown.Texture.Height);
            }
            entry->Texture = grown;
        }
    }
    // The layer gets a copy of the texture description; drawing starts 2 margins into the texture,
    // inside the space left around the bounds.
    layer.Target = entry->Texture;
    layer.TargetRegion = Rect{2.0f * margin.X, 2.0f * margin.Y, 0.0f, layer.Bounds.Width, layer.Bounds.Height};
    return true;
}

bool CompositorTextureManager::FindCompositionTexture(int32_t id, const char* name, RenderTextureDesc& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (const Entry* entry = m_Entries.Find(uint32_t(id))) {
        out = entry->Texture;
        return true;
    }
    LibraryLogger::LogParts(Logging::Error, "Unable to find texture for compositionId: ", name ? name : "", " !");
    return false;
}

void CompositorTextureManager::DeleteCompositionTexture(int32_t id, const char* name)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    Entry* entry = m_Entries.Find(uint32_t(id));
    if (!entry) {
        LibraryLogger::LogParts(Logging::Error, "Unable to delete composited texture with ID, ", name ? name : "",
                                ". Certain elements with vyx-composition-id are probably not being drawn. Check "
                                "whether this is intended!");
        return;
    }
    // A texture is queued for release instead of being destroyed here; an entry without a texture
    // is just erased.
    if (entry->Texture.ColorId != InvalidBackendId && !m_PendingRelease.PushBack(entry->Texture))
        LibraryLogger::LogAllocationFailure();
    m_Entries.Erase(uint32_t(id));
}

void CompositorTextureManager::RegisterComposition(int32_t id, const char* name)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    auto [entry, inserted] = m_Entries.TryEmplace(uint32_t(id));
    if (!entry) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    // Registering an id that already has an entry keeps its name and texture.
    if (!inserted)
        return;
    entry->Id = id;
    entry->Name.Assign(name ? name : "");
    // The blank entry carries invalid ids, so the first AssignLocked for this id creates the
    // texture.
    entry->Texture = RenderTextureDesc{};
    entry->Texture.Texture.SampleCount = 1;
    entry->Texture.ColorId = InvalidBackendId;
    entry->Texture.DepthStencilId = InvalidBackendId;
    entry->Texture.ResolveId = InvalidBackendId;
}

void CompositorTextureManager::DestroyResources(BackendResourceBuffer& resources)
{
    CheckRenderThread("mirzel::CompositorTextureManager::DestroyResources");
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    for (auto& node : m_Entries) {
        if (node.Value.Texture.ColorId != InvalidBackendId)
            ReleaseTextures(node.Value.Texture, resources);
    }
    for (const RenderTextureDesc& texture : m_PendingRelease)
        ReleaseTextures(texture, resources);
    m_Entries.Clear();
    m_PendingRelease.Clear();
}

void CompositorTextureManager::ReleasePending(BackendResourceBuffer& resources)
{
    pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory> pending;
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        // The list is taken out under the lock, and the releases are written after the lock is
        // dropped.
        pending = std::move(m_PendingRelease);
    }
    for (const RenderTextureDesc& texture : pending)
        ReleaseTextures(texture, resources);
}

bool CompositorTextureManager::EntryName(int32_t id, LibraryString& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    const Entry* entry = m_Entries.Find(uint32_t(id));
    if (!entry)
        return false;
    return out.Assign(entry->Name.View());
}

bool CompositorTextureManager::CopyTextures(pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory>& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // The reservation counts every entry, including those without a texture, so the pushes below
    // fit in it.
    if (!out.Reserve(out.Size() + uint32_t(m_Entries.Size())))
        return false;
    for (const auto& node : m_Entries) {
        if (node.Value.Texture.ColorId != InvalidBackendId)
            out.PushBack(node.Value.Texture);
    }
    return true;
}

uint32_t CompositorTextureManager::EntryCount()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // The count includes entries that have no texture yet.
    return uint32_t(m_Entries.Size());
}

} // namespace mirzel
