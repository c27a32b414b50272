/*
 * Hands out glyph rectangles in shared atlas textures. Each texture of a kind is split into four
 * quadrants, a typeface owns one current quadrant per kind through its FontAtlasSlot, and that
 * slot's skyline packer places glyphs inside it. PlaceGlyph takes the atlas mutex and calls
 * AcquireQuadrant when the typeface has no live quadrant or its packer is full; AcquireQuadrant
 * reuses a free quadrant of an existing texture or makes a texture through AllocateGlyphSpace.
 * Unloading frees quadrants, and MergeAtlases later copies sparse textures into fuller ones, then
 * has the font manager move glyph records outside the lock. Textures to drop are gathered in an
 * AtlasTextureIdSet and written to a resource buffer by DestroyAtlasTextures.
 */
#include "text/TextAtlasManager.h"

#include "base/LibrarySettings.h"
#include "containers/StableInsertionSort.h"
#include "logging/LibraryLogger.h"
#include "resources/BackendIds.h"
#include "resources/ResourceTracing.h"
#include "resources/TextureManager.h"
#include "stream/BackendResourceBuffer.h"
#include "text/AtlasTextureWriter.h"
#include "text/FontManager.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <algorithm>
#include <bit>
#include <string>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// The kinds that hold textures; kind 3 is never placed into.
constexpr uint32_t TextureKinds[] = {AtlasKindPlain, AtlasKindColor, AtlasKindCpuSdf, AtlasKindGpuSdf};

// Texture description flags: one set for the plain kind, one shared by the colour and GPU
// distance-field kinds, and a bit that CreateAtlasTexture adds for every kind but the GPU distance
// field.
constexpr uint32_t PlainAtlasFlags = 0x208;
constexpr uint32_t RenderAtlasFlags = 0x200;
constexpr uint32_t UploadedAtlasFlag = 0x80;
// AcquireQuadrant gives the packer one node per this many texels of quadrant area: a 512 x 512
// quadrant gives 262144 / 256 = 1024 nodes.
constexpr uint32_t PackerAreaPerNode = 256;

// The packer works on a region this much narrower and lower than the
// quadrant; glyphs sit this far in from the quadrant's origin.
constexpr uint32_t PlainInsetX = 4;
constexpr uint32_t PlainInsetY = 1;
// PlaceGlyph pads GPU distance-field glyphs by 4 on each axis, so this inset leaves 2 texels on
// each side of the glyph.
constexpr uint32_t GpuSdfInset = 2;

// Formats the quadrant size for the oversize-glyph message; std::to_string prints floats with six
// decimals.
std::string FloatText(float value)
{
    return std::to_string(value);
}

} // namespace

// The placement returned on every failure: a zeroed rectangle and quadrant with the initial render
// target.
GlyphAtlasPlacement GlyphAtlasPlacement::Empty()
{
    GlyphAtlasPlacement placement{};
    placement.Target = InitialRenderTargetDesc();
    return placement;
}

// A linear search keeps ids unique and in insertion order. A failed push is logged and the id is
// dropped.
void AtlasTextureIdSet::Insert(uint32_t id)
{
    if (std::find(Ids.begin(), Ids.end(), id) == Ids.end() && !Ids.PushBack(id))
        LibraryLogger::LogAllocationFailure();
}

// Quadrant sizes are half the clamped dimensions. Those dimensions are powers of two of at least
// 1024, so the halves are exact: for example, 2048 gives 1024.
TextAtlasManager::TextAtlasManager(const TextAtlasContext& context, uint32_t width, uint32_t height)
    : m_Context(context)
    , m_Width(AtlasDimension(width))
    , m_Height(AtlasDimension(height))
    , m_QuadrantWidth(float(m_Width) / 2)
    , m_QuadrantHeight(float(m_Height) / 2)
{
}

// Frees only the maps' storage; no texture destruction is written here.
TextAtlasManager::~TextAtlasManager()
{
    for (uint32_t kind = 0; kind < AtlasKindCount; ++kind) {
        UnorderedMapDestroyAll(m_Targets[kind]);
        UnorderedMapDestroyAll(m_Slots[kind]);
    }
}

// Worked cases: 0 gives 1024; 512 gives 1024 with a warning; 9000 gives 8192; 3000 gives 4096
// through bit_ceil.
uint32_t TextAtlasManager::AtlasDimension(uint32_t requested)
{
    if (requested == 0)
        return DefaultSize;
    if (requested < DefaultSize) {
        LibraryLogger::LogParts(Logging::Warning, "Text atlas dimension is set from ", requested,
                                " to the minimum size of ", DefaultSize);
        return DefaultSize;
    }
    if (requested > MaximumSize) {
        LibraryLogger::LogParts(Logging::Warning, "Text atlas dimension is set from ", requested,
                                " to the maximum size of ", MaximumSize);
        return MaximumSize;
    }
    if (std::has_single_bit(requested))
        return requested;
    // Rounding cannot leave the range, because requested is at most MaximumSize, which is itself a
    // power of two; for example, 5000 rounds to 8192.
    const uint32_t rounded = std::bit_ceil(requested);
    LibraryLogger::LogWarning("Text atlas dimension must be a power of 2! [1024;8192]");
    LibraryLogger::LogParts(Logging::Warning, "Text atlas dimension(", requested, ") is rounded to ", rounded);
    return rounded;
}

// The four-channel plain atlas needs both the start-up request and a non-zero feature flag in the
// caps. With no caps set yet, it reports false.
bool TextAtlasManager::UsesRgbaGrayAtlas() const
{
    return m_Context.RgbaGrayAtlasRequested && m_Context.Caps && m_Context.Caps->TextAtlasFeatureFlag != 0;
}

// Appends to what out already holds, kind by kind, reserving each kind's count before pushing. A
// failed reserve returns false and leaves the earlier kinds' copies in out.
bool TextAtlasManager::CopyAtlasTextures(pyq::dyn_array_vector<RenderTargetDesc, LibraryMemory>& out)
{
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    for (const TargetMap& targets : m_Targets) {
        if (!out.Reserve(out.Size() + uint32_t(targets.Size())))
            return false;
        for (const auto& node : targets)
            out.PushBack(node.Value.Target);
    }
    return true;
}

// Every kind uses the full atlas size with one mip and one sample. Plain, CPU distance-field and
// the unused kind all take the last branch, which makes an RGBA8 render target only when
// UsesRgbaGrayAtlas holds.
TextureDesc TextAtlasManager::GetTextureDesc(uint32_t kind) const
{
    TextureDesc desc{};
    desc.Width = m_Width;
    desc.Height = m_Height;
    desc.MipLevels = 1;
    desc.SampleCount = 1;
    desc.ContentWidth = m_Width;
    desc.ContentHeight = m_Height;
    if (kind == AtlasKindColor) {
        desc.Flags = RenderAtlasFlags;
        desc.RenderTarget = 1;
        desc.Format = PixelFormat::RGBA8;
    } else if (kind == AtlasKindGpuSdf) {
        desc.Flags = RenderAtlasFlags;
        desc.RenderTarget = 1;
        desc.Format = GetLibrarySettings().EightBitGPUSDFTextures ? PixelFormat::R8 : PixelFormat::R16;
    } else {
        const bool rgba = UsesRgbaGrayAtlas();
        desc.Flags = PlainAtlasFlags;
        desc.RenderTarget = rgba ? 1 : 0;
        desc.Format = rgba ? PixelFormat::RGBA8 : PixelFormat::R8;
    }
    return desc;
}

// Quadrants form a 2 x 2 grid, numbered row by row: bit 0 picks the column and bit 1 the row. With
// 512-texel quadrants, quadrant 3 starts at (512, 512) and quadrant 2 at (0, 512).
void TextAtlasManager::QuadrantOrigin(uint32_t quadrant, float& x, float& y) const
{
    x = float(quadrant & 1) * m_QuadrantWidth;
    y = float(quadrant >> 1) * m_QuadrantHeight;
}

// Claims the lowest free quadrant by writing the typeface as its owner before returning; -1 when
// all four are taken. Both callers first make sure a free quadrant exists.
int32_t TextAtlasManager::FirstFreeQuadrant(QuadrantSlot* slots, uint32_t typefaceId)
{
    for (uint32_t q = 0; q < QuadrantCount; ++q) {
        if (slots[q].Owner == -1) {
            slots[q].Owner = int32_t(typefaceId);
            return int32_t(q);
        }
    }
    return -1;
}

uint32_t TextAtlasManager::CountFreeQuadrants(const QuadrantSlot* slots)
{
    uint32_t free = 0;
    for (uint32_t q = 0; q < QuadrantCount; ++q)
        free += slots[q].Owner == -1 ? 1 : 0;
    return free;
}

// Finds or inserts the typeface's slot for the kind. A new slot starts with the initial render
// target; the result is null, with a log entry, when the map cannot grow.
TextAtlasManager::FontAtlasSlot* TextAtlasManager::SlotOf(uint32_t kind, uint32_t typefaceId)
{
    auto [slot, inserted] = m_Slots[kind].TryEmplace(typefaceId);
    if (!slot) {
        LibraryLogger::LogAllocationFailure();
        return nullptr;
    }
    if (inserted)
        slot->Target = InitialRenderTargetDesc();
    return slot;
}

void TextAtlasManager::PlaceGlyph(GlyphAtlasPlacement* out, uint32_t width, uint32_t height, uint32_t kind,
                                  uint8_t clearNewAtlas, uint32_t typefaceId)
{
    if (!out)
        return;
    *out = GlyphAtlasPlacement::Empty();
    // An out-of-range kind returns the empty placement before any lock is taken.
    if (kind >= AtlasKindCount)
        return;
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());

    FontAtlasSlot* slot = m_Slots[kind].Find(typefaceId);
    // A typeface with no slot for this kind, or one whose target holds no texture, gets a quadrant
    // first.
    if (!slot || slot->Target.ColorId == InvalidBackendId) {
        AcquireQuadrant(kind, clearNewAtlas, typefaceId);
        slot = m_Slots[kind].Find(typefaceId);
    }
    if (!slot || slot->Target.ColorId == InvalidBackendId)
        return;

    // A zero-sized glyph takes no packer space but still reports the typeface's target and
    // quadrant.
    if (width == 0 || height == 0) {
        out->Target = slot->Target;
        out->Quadrant = slot->Quadrant;
        return;
    }

    const bool gpuSdf = kind == AtlasKindGpuSdf;
    // Plain rows are uploaded 4-byte aligned: the padded width is also the
    // row length of the upload.
    const uint32_t paddedWidth = gpuSdf ? width + 4 : (width + 4) & ~3u;
    // Worked example: a plain 13 x 10 glyph pads to ((13 + 4) & ~3) = 16 by 11; a GPU
    // distance-field glyph of the same size pads to 17 by 14.
    const uint32_t paddedHeight = gpuSdf ? height + 4 : height + 1;
    // A padded size equal to or above the quadrant's could not fit even a fresh quadrant, so it is
    // refused rather than retried.
    if (!(float(paddedWidth) < m_QuadrantWidth) || !(float(paddedHeight) < m_QuadrantHeight)) {
        const std::string text = "Glyph( " + std::to_string(paddedWidth) + "x" + std::to_string(paddedHeight) +
                                 ") cannot be packed in current atlas quadrant(" + FloatText(m_QuadrantWidth) + "x" +
                                 FloatText(m_QuadrantHeight) + "). Please resize the atlas.";
        LibraryLogger::LogAssert(text.c_str());
        return;
    }

    uint32_t packedX = 0;
    uint32_t packedY = 0;
    // A full packer means the current quadrant is exhausted. The typeface takes a fresh quadrant,
    // which restarts the slot's packer, and retries once. The old quadrant keeps its owner, so
    // glyphs already placed there stay put.
    if (!slot->Packer.Pack(paddedWidth, paddedHeight, packedX, packedY)) {
        AcquireQuadrant(kind, clearNewAtlas, typefaceId);
        slot = m_Slots[kind].Find(typefaceId);
        if (!slot || slot->Target.ColorId == InvalidBackendId)
            return;
        if (!slot->Packer.Pack(paddedWidth, paddedHeight, packedX, packedY)) {
            LibraryLogger::LogError("Unable to pack glyph in atlas!");
            return;
        }
    }

    float originX = 0;
    float originY = 0;
    QuadrantOrigin(slot->Quadrant, originX, originY);
    // Position = quadrant origin + inset + packed offset, in texels. For example, a plain glyph
    // packed at (20, 8) in quadrant 1 of a 1024 atlas lands at (512 + 4 + 20, 0 + 1 + 8) = (536,
    // 9).
    const float x = originX + float(gpuSdf ? GpuSdfInset : PlainInsetX) + float(packedX);
    const float y = originY + float(gpuSdf ? GpuSdfInset : PlainInsetY) + float(packedY);
    out->Target = slot->Target;
    out->Quadrant = slot->Quadrant;
    // Returned as UVs normalised to the whole texture; width and height are the unpadded glyph
    // size.
    out->U = x / float(m_Width);
    out->V = y / float(m_Height);
    out->Width = float(width) / float(m_Width);
    out->Height = float(height) / float(m_Height);
}

// Best fit: among the kind's textures that still have a free quadrant, this picks the one with the
// fewest free quadrants. Starting chosenFree above QuadrantCount lets the first such texture win.
void TextAtlasManager::AcquireQuadrant(uint32_t kind, uint8_t clear, uint32_t typefaceId)
{
    AtlasTarget* chosen = nullptr;
    uint32_t chosenFree = QuadrantCount + 1;
    for (auto& node : m_Targets[kind]) {
        const uint32_t free = CountFreeQuadrants(node.Value.Slots);
        if (free > 0 && free < chosenFree) {
            chosen = &node.Value;
            chosenFree = free;
        }
    }

    if (chosen) {
        const int32_t quadrant = FirstFreeQuadrant(chosen->Slots, typefaceId);
        // A quadrant freed by an unloaded typeface carries NeedsClear, so its old pixels are
        // cleared as one quadrant-sized rectangle at the quadrant's origin before reuse.
        if (chosen->Slots[quadrant].NeedsClear && m_Context.Writer) {
            float rect[4] = {0, 0, m_QuadrantWidth, m_QuadrantHeight};
            QuadrantOrigin(uint32_t(quadrant), rect[0], rect[1]);
            m_Context.Writer->ClearAtlasRect(chosen->Target, rect);
        }
        FontAtlasSlot* slot = SlotOf(kind, typefaceId);
        if (!slot)
            return;
        slot->Target = chosen->Target;
        slot->Quadrant = uint32_t(quadrant);
    } else if (!AllocateGlyphSpace(kind, clear, typefaceId)) {
        if (FontAtlasSlot* slot = SlotOf(kind, typefaceId)) {
            slot->Target = InitialRenderTargetDesc();
            slot->Quadrant = 0;
        }
        return;
    }

    FontAtlasSlot* slot = m_Slots[kind].Find(typefaceId);
    // Whichever path chose the quadrant, the slot's packer restarts empty on it, sized to the
    // quadrant minus the plain insets.
    const uint32_t nodeCount = uint32_t(m_QuadrantWidth * m_QuadrantHeight / float(PackerAreaPerNode));
    if (!slot->Packer.Init(uint32_t(m_QuadrantWidth) - PlainInsetX, uint32_t(m_QuadrantHeight) - PlainInsetY,
                           nodeCount))
        LibraryLogger::LogAllocationFailure();
}

bool TextAtlasManager::AllocateGlyphSpace(uint32_t kind, uint8_t clear, uint32_t typefaceId)
{
    // Must run under the atlas lock held by this thread; otherwise nothing is created and the
    // result is false.
    if (!CheckMutexOwnedByThisThread(m_Mutex, LibraryLockingSwitch()))
        return false;
    RenderTargetDesc target;
    CreateAtlasTexture(kind, clear, target);
    // The new texture is keyed by its colour id; a failed or duplicate insert is logged as an
    // allocation failure.
    auto [added, inserted] = m_Targets[kind].TryEmplace(target.ColorId);
    FontAtlasSlot* slot = SlotOf(kind, typefaceId);
    if (!added || !inserted || !slot) {
        LibraryLogger::LogAllocationFailure();
        return false;
    }
    added->Target = target;
    // Quadrant 0 goes straight to the typeface, and the other three start free without NeedsClear.
    added->Slots[0].Owner = int32_t(typefaceId);
    slot->Target = target;
    slot->Quadrant = 0;
    return true;
}

bool TextAtlasManager::CreateAtlasTexture(uint32_t kind, uint8_t clear, RenderTargetDesc& out)
{
    out = InitialRenderTargetDesc();
    out.Texture = GetTextureDesc(kind);
    // Every kind but the GPU distance field also gets the uploaded flag. GPU distance-field
    // textures are always created cleared; other kinds only when clear is non-zero. Without an id
    // counter the id is 0, and without a writer nothing is created on the back end.
    if (kind != AtlasKindGpuSdf)
        out.Texture.Flags += UploadedAtlasFlag;
    out.ColorId = m_Context.Ids ? m_Context.Ids->NewTextureId() : 0;
    if (m_Context.Writer)
        m_Context.Writer->CreateAtlasTexture(out.ColorId, out.Texture, kind == AtlasKindGpuSdf || clear != 0);
    return true;
}

void TextAtlasManager::RemoveTypefaceQuadrants(const AtlasQuadrantRef* quadrants, uint32_t count,
                                               AtlasTextureIdSet& destroy)
{
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    for (uint32_t i = 0; i < count; ++i) {
        const AtlasQuadrantRef& entry = quadrants[i];
        if (entry.Quadrant >= QuadrantCount)
            continue;
        // Each entry names its texture by descriptor, so the kinds are searched until one holds a
        // texture matching both the id and the whole descriptor; only that texture changes.
        for (uint32_t kind : TextureKinds) {
            AtlasTarget* target = m_Targets[kind].Find(entry.Target.ColorId);
            if (!target || !SameRenderTarget(target->Target, entry.Target))
                continue;
            // Three free quadrants means this is the texture's last used one, so the whole texture
            // is erased and queued for destruction. Otherwise the quadrant becomes free and is
            // marked to be cleared before reuse.
            if (CountFreeQuadrants(target->Slots) == QuadrantCount - 1) {
                destroy.Insert(target->Target.ColorId);
                m_Targets[kind].Erase(entry.Target.ColorId);
            } else {
                target->Slots[entry.Quadrant] = {-1, 1};
            }
            break;
        }
    }
}

bool TextAtlasManager::MergeKind(uint32_t kind, AtlasTextureIdSet& destroy, BackendResourceBuffer& buffer,
                                 pyq::dyn_array_vector<AtlasQuadrantMove, LibraryMemory>& moves)
{
    pyq::dyn_array_vector<AtlasTarget*, LibraryMemory> targets;
    uint32_t freeCount = 0;
    for (auto& node : m_Targets[kind]) {
        if (!targets.PushBack(&node.Value)) {
            LibraryLogger::LogAllocationFailure();
            return true;
        }
        freeCount += CountFreeQuadrants(node.Value.Slots);
    }
    // Emptying one texture takes four quadrants off the kind's free total, so three or fewer free
    // quadrants cannot empty any texture.
    if (freeCount <= 3)
        return true;
    // Sorted by fewest free quadrants first; the sort is stable, so ties keep map order.
    // Destinations are taken from the front and sources from the back.
    StableInsertionSort(targets.begin(), targets.end(), [](const AtlasTarget* a, const AtlasTarget* b) {
        return CountFreeQuadrants(a->Slots) < CountFreeQuadrants(b->Slots);
    });

    uint32_t e = 0;
    // e skips full textures and becomes the first destination.
    while (e < targets.Size() && CountFreeQuadrants(targets[e]->Slots) == 0)
        ++e;
    if (e == targets.Size()) {
        LibraryLogger::LogAssert("Trying to merge atlases, but no RT can accommodate more atlases!");
        return false;
    }
    int64_t i = int64_t(targets.Size()) - 1;
    // Each emptied source lowers the free total by exactly four: its own free quadrants go, and
    // its used ones fill free ones elsewhere. So 9 free quadrants allow at most 2 sources.
    uint32_t emptiable = freeCount / 4;
    // Stops when source and destination indices meet, so no texture is copied into itself.
    while (int64_t(e) < i && emptiable > 0) {
        AtlasTarget& source = *targets[size_t(i)];
        for (uint32_t q = 0; q < QuadrantCount; ++q) {
            const int32_t owner = source.Slots[q].Owner;
            if (owner == -1)
                continue;
            AtlasTarget& destination = *targets[e];
            if (CountFreeQuadrants(destination.Slots) == 0) {
                LibraryLogger::LogAssert("No free qudrants but trying to move into the atlas.");
                return false;
            }
            // The destination quadrant takes the owner and loses NeedsClear, since the copy
            // overwrites the whole quadrant.
            const uint32_t dq = uint32_t(FirstFreeQuadrant(destination.Slots, uint32_t(owner)));
            destination.Slots[dq].NeedsClear = 0;
            float sx = 0, sy = 0, dx = 0, dy = 0;
            QuadrantOrigin(q, sx, sy);
            QuadrantOrigin(dq, dx, dy);
            const TextureRegion region{uint32_t(sy), uint32_t(sx), uint32_t(sx + m_QuadrantWidth),
                                       uint32_t(sy + m_QuadrantHeight)};
            buffer.CopyTexture(source.Target.ColorId, destination.Target.ColorId, region, dx, dy);
            // DeltaU and DeltaV shift every glyph of the quadrant. For example, moving quadrant 3
            // to quadrant 0 in a 1024 atlas gives (0 - 512) / 1024 = -0.5 on each axis.
            const AtlasQuadrantMove move{uint32_t(owner),
                                         source.Target,
                                         destination.Target,
                                         q,
                                         dq,
                                         kind,
                                         (dx - sx) / float(m_Width),
                                         (dy - sy) / float(m_Height)};
            if (!moves.PushBack(move))
                LibraryLogger::LogAllocationFailure();
            FontAtlasSlot* slot = m_Slots[kind].Find(uint32_t(owner));
            // The typeface's current slot follows only when it pointed at exactly this quadrant.
            // Earlier quadrants it filled have no slot and move only through their glyph records.
            if (slot && slot->Target.ColorId == source.Target.ColorId && slot->Quadrant == q) {
                slot->Target = destination.Target;
                slot->Quadrant = dq;
            }
            if (CountFreeQuadrants(destination.Slots) == 0)
                ++e;
        }
        // The emptied source is queued and erased; --i then moves to the next sparsest texture, so
        // the erased one is never read again.
        const uint32_t emptied = source.Target.ColorId;
        destroy.Insert(emptied);
        m_Targets[kind].Erase(emptied);
        --i;
        --emptiable;
    }
    return true;
}

void TextAtlasManager::MergeAtlases(AtlasTextureIdSet& destroy, BackendResourceBuffer& buffer)
{
    pyq::dyn_array_vector<AtlasQuadrantMove, LibraryMemory> moves;
    {
        OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        for (uint32_t kind : TextureKinds) {
            if (!MergeKind(kind, destroy, buffer, moves))
                return;
        }
    }
    // Typeface locks rank before the atlas lock: records follow only now.
    if (!m_Fonts)
        return;
    for (const AtlasQuadrantMove& move : moves)
        m_Fonts->MoveGlyphs(move);
}

void TextAtlasManager::DestroyTexture(uint32_t textureId, BackendResourceBuffer& buffer)
{
    // Invalid ids are skipped, so reset targets never reach the buffer.
    if (textureId == InvalidBackendId)
        return;
    buffer.DestroyTexture(textureId);
}

void TextAtlasManager::DestroyAtlasTextures(const AtlasTextureIdSet& textures, BackendResourceBuffer& buffer)
{
    for (uint32_t id : textures.Ids) {
        if (id == InvalidBackendId)
            continue;
        // Each destruction is bracketed by trace begin and end events of the atlas texture kind.
        TraceResourceBegin(TraceTextureDestroyed, id, AtlasTextureTraceKind);
        DestroyTexture(id, buffer);
        TraceResourceEnd(TraceTextureDestroyed, id, AtlasTextureTraceKind);
    }
}

void TextAtlasManager::ForgetTypeface(uint32_t typefaceId)
{
    // Drops only the slots and their packers; quadrant ownership inside the textures is released
    // by RemoveTypefaceQuadrants.
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    for (uint32_t kind = 0; kind < AtlasKindCount; ++kind)
        m_Slots[kind].Erase(typefaceId);
}

void TextAtlasManager::DestroyResources(BackendResourceBuffer* buffer)
{
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    for (uint32_t kind : TextureKinds) {
        for (auto& node : m_Targets[kind]) {
            CheckRenderThread("mirzel::TextAtlasManager::DestroyResources");
            if (buffer) {
                DestroyTexture(node.Value.Target.ColorId, *buffer);
            } else if (m_Context.LibraryResources && m_Context.LibraryResourcesMutex) {
                ConditionalMutexLock libraryLock(*m_Context.LibraryResourcesMutex, LibraryLockingSwitch());
                DestroyTexture(node.Value.Target.ColorId, *m_Context.LibraryResources);
            }
        }
    }
    // Clears all five kinds, including the unused one, so later placements start on new textures.
    for (uint32_t kind = 0; kind < AtlasKindCount; ++kind) {
        m_Targets[kind].Clear();
        m_Slots[kind].Clear();
    }
}

void TextAtlasManager::ResolveAtlasImages(pyq::dyn_array_vector<uint32_t, LibraryMemory>& out,
                                          const uint32_t* imageIds, uint32_t count, float size[2])
{
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (!m_Context.Textures)
        return;
    // Ids with no texture record are skipped. size ends as the last found texture's size and is
    // left untouched when none is found.
    for (uint32_t i = 0; i < count; ++i) {
        TextureRecord record{};
        if (!m_Context.Textures->FindTexture(int32_t(imageIds[i]), record))
            continue;
        if (!out.PushBack(record.TextureId))
            LibraryLogger::LogAllocationFailure();
        size[0] = float(record.Desc.Width);
        size[1] = float(record.Desc.Height);
    }
}

void TextAtlasManager::ReleaseAtlasImages(const uint32_t* imageIds, uint32_t count, BackendResourceBuffer& buffer)
{
    if (!m_Context.Textures)
        return;
    // Each host image's texture is destroyed through the texture manager with an invalid
    // replacement id, without taking the atlas lock.
    for (uint32_t i = 0; i < count; ++i)
        m_Context.Textures->DestroyImageTexture(int32_t(imageIds[i]), InvalidBackendId, buffer, nullptr);
}

uint32_t TextAtlasManager::TextureCount(uint32_t kind)
{
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return kind < AtlasKindCount ? uint32_t(m_Targets[kind].Size()) : 0;
}

int64_t TextAtlasManager::QuadrantOwner(uint32_t kind, uint32_t textureId, uint32_t quadrant)
{
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    const AtlasTarget* target = kind < AtlasKindCount ? m_Targets[kind].Find(textureId) : nullptr;
    // -2 for an unknown kind, texture or quadrant; otherwise the stored owner, which is -1 when
    // the quadrant is free.
    if (!target || quadrant >= QuadrantCount)
        return -2;
    return target->Slots[quadrant].Owner;
}

bool TextAtlasManager::QuadrantNeedsClear(uint32_t kind, uint32_t textureId, uint32_t quadrant)
{
    OwnedConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    const AtlasTarget* target = kind < AtlasKindCount ? m_Targets[kind].Find(textureId) : nullptr;
    return target && quadrant < QuadrantCount && target->Slots[quadrant].NeedsClear != 0;
}

} // namespace mirzel
