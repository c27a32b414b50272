/*
 * Turns a batch of glyph ids at one size into glyph records, each written into the caller's buffer
 * at its batch position and the caller's stride. LoadGlyphs picks the path: host-described
 * atlases, FreeType bitmaps (two passes for plain glyphs), colour layers or paint, or distance
 * fields made on the CPU or as outlines for the GPU. Records that are made get cached per glyph
 * (bitmaps also per size), and their atlas quadrants are noted, all under m_Mutex. Pixel blocks go
 * to the glyph image sink once the batch is done.
 */
#include "text/Typeface.h"

#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "text/ColrPainter.h"
#include "text/DistanceField.h"
#include "text/FaceSizing.h"
#include "text/FontManager.h"
#include "text/GlyphMessages.h"
#include "text/GlyphOutline.h"
#include "text/TextAtlasManager.h"

#include <mirzel/Path.h>

#include FT_COLOR_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Hinting off, bitmaps off: outlines only.
constexpr FT_Int32 GlyphLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
// This id never reaches FreeType; it always takes the default record.
constexpr uint32_t NoGlyph = 0xFFFFFFFF;
// Bitmap records made for a size within this of the requested one are reused, so 16.0 serves
// 16.0005.
constexpr float SameSizeTolerance = 0.001f;
// Room a batch's upload list takes at its first miss: a whole first frame
// without regrowing, a single miss in a long batch without a large block.
constexpr uint32_t FirstUploadListCapacity = 256;

// A render that fails keeps the outline's size in the slot's bitmap but no
// pixels: such a glyph draws nothing, as an empty one.
bool HasPixels(const FT_Bitmap& bitmap)
{
    return bitmap.width != 0 && bitmap.rows != 0 && bitmap.buffer;
}

} // namespace

// Per-call state that LoadGlyphs hands to every loader: where the records go, the requested size
// and the owner passed along with uploads.
struct Typeface::GlyphBatch {
    uint8_t* Records;
    // Bytes between records, raised to at least sizeof(GlyphRecord) so that writes never overlap.
    uint32_t Stride;
    float Size;
    uint64_t Owner;
    // Read once a batch rather than once a glyph.
    bool RedrawGlyphs = GetLibrarySettings().RedrawGlyphs;
    // Glyphs of the batch from the current one on: the first upload makes
    // room for them all, so that the list grows once (hits allocate nothing).
    uint32_t GlyphsLeft = 1;
};

namespace {

void WriteRecord(uint8_t* records, uint32_t stride, uint64_t index, const GlyphRecord& record)
{
    // The offset is computed in 64 bits: index 3 at stride 64 is byte 192.
    std::memcpy(records + index * stride, &record, sizeof(record));
}

} // namespace

GlyphImageSink* Typeface::ImageSink() const
{
    return m_Manager ? m_Manager->GlyphSink() : nullptr;
}

bool Typeface::WantsDistanceField(float size, bool needsDistanceField, int32_t choice) const
{
    // A choice of 1 forces a distance field and 0 forbids one; any other value defers to the
    // caller's need and then to the typeface's mode.
    if (choice == 1)
        return true;
    if (choice == 0)
        return false;
    if (needsDistanceField)
        return true;
    switch (m_SdfMode) {
    case 0:
        return false;
    // In threshold mode, sizes at or above the setting get distance fields: a threshold of 24
    // takes 24 but not 23.5.
    case 2:
        return !(float(GetLibrarySettings().SdfTextSizeThreshold) > size);
    // Any other mode means always.
    default:
        return true;
    }
}

void Typeface::LoadGlyphs(const uint32_t* glyphIds, uint32_t count, float size, bool needsDistanceField,
                          void* records, uint32_t stride, uint64_t owner, int32_t distanceFieldChoice)
{
    // Nothing is written for a null id list, a null buffer or an empty batch.
    if (!glyphIds || !records || count == 0)
        return;
    if (stride < sizeof(GlyphRecord))
        stride = sizeof(GlyphRecord);
    GlyphBatch batch{static_cast<uint8_t*>(records), stride, size, owner};

    switch (m_RenderingAlgorithm) {
    case RenderingAlgorithm::FreeType:
        break;
    // Host-described atlases ignore the distance-field choice and use their own images.
    case RenderingAlgorithm::DescribedBitmap:
    case RenderingAlgorithm::DescribedDistanceField:
    case RenderingAlgorithm::DescribedColor:
        LoadDescribedGlyphs(glyphIds, count, batch);
        return;
    // An unknown algorithm writes no records.
    default:
        return;
    }

    const bool distanceField = WantsDistanceField(size, needsDistanceField, distanceFieldChoice);
    // Held for the whole call, so the scratch memory the loaders take below (the plain batch's
    // miss list and made-glyph set) lives until they return.
    ThreadScratchScope scratch;
    GlyphRefList plain;
    if (!plain.Reserve(count)) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    if (m_HasColorLayers) {
        // Colour glyphs load in batches of their own; records still land at
        // their place in the caller's list.
        GlyphRefList layers;
        GlyphRefList paint;
        // Colour data is looked up at whole pixel sizes, so 15.7 checks 15.
        const float classSize = std::trunc(size);
        for (uint32_t i = 0; i < count; ++i) {
            const GlyphRef ref{glyphIds[i], i};
            // Paint is tested first, so a glyph with both paint and layers loads as paint.
            if (HasColorPaint(glyphIds[i], classSize))
                paint.PushBack(ref);
            else if (HasColorLayers(glyphIds[i], classSize))
                layers.PushBack(ref);
            else
                plain.PushBack(ref);
        }
        // Colour batches load before the plain one; every batch writes at the GlyphRef's Index, so
        // the caller's order holds.
        LoadGlyphBatch(layers.Data(), layers.Size(), GlyphColorLayers, batch);
        LoadGlyphBatch(paint.Data(), paint.Size(), GlyphColorPaint, batch);
    } else {
        // Reserved above: written in place rather than pushed one by one.
        plain.Resize(count);
        GlyphRef* refs = plain.Data();
        for (uint32_t i = 0; i < count; ++i) {
            refs[i].Glyph = glyphIds[i];
            refs[i].Index = i;
        }
    }
    // Only plain glyphs can become distance fields; colour glyphs always load as bitmaps.
    if (distanceField)
        LoadSdfGlyphs(plain.Data(), plain.Size(), batch);
    else
        LoadGlyphBatch(plain.Data(), plain.Size(), GlyphColorNone, batch);
}

void Typeface::LoadDescribedGlyphs(const uint32_t* glyphIds, uint32_t count, GlyphBatch& batch)
{
    std::lock_guard lock(m_Mutex);
    // The host's image ids are resolved to textures once, on the first load, and that step may
    // also set the atlas size. Without a manager nothing resolves, and any image index outside the
    // resolved textures gets InvalidBackendId.
    if (!m_ImagesResolved) {
        pyq::dyn_array_vector<uint32_t, LibraryMemory> textures;
        float atlasSize[2] = {m_AtlasSize.X, m_AtlasSize.Y};
        if (TextAtlasManager* atlases = m_Manager ? m_Manager->Atlases() : nullptr)
            atlases->ResolveAtlasImages(textures, m_ImageIds, m_ImageCount, atlasSize);
        m_AtlasSize = {atlasSize[0], atlasSize[1]};
        for (auto& node : m_DescribedGlyphs) {
            const uint32_t image = node.Value.ImageIndex;
            node.Value.TextureId = image < textures.Size() ? textures[image] : InvalidBackendId;
        }
        m_ImagesResolved = true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        GlyphRecord record = DefaultGlyphRecord();
        // Unknown glyphs, glyphs without an image and an atlas with no size all keep the default
        // record.
        if (const DescribedGlyphEntry* entry = m_DescribedGlyphs.Find(glyphIds[i]);
            entry && entry->ImageIndex != UINT32_MAX && m_AtlasSize.X > 0 && m_AtlasSize.Y > 0) {
            record.Target.ColorId = entry->TextureId;
            record.Target.Texture.Width = uint32_t(m_AtlasSize.X);
            record.Target.Texture.Height = uint32_t(m_AtlasSize.Y);
            // Rectangles become UVs: x 128 and width 32 on a 512-wide atlas give U 0.25 and width
            // 0.0625. Offsets stay in pixels.
            record.U = entry->X / m_AtlasSize.X;
            record.V = entry->Y / m_AtlasSize.Y;
            record.Width = entry->Width / m_AtlasSize.X;
            record.Height = entry->Height / m_AtlasSize.Y;
            record.BearingX = entry->OffsetX;
            record.BearingY = entry->OffsetY;
        }
        // Written at batch position i, with no cache entry and no used-quadrant entry.
        WriteRecord(batch.Records, batch.Stride, i, record);
    }
}

void Typeface::LoadSdfGlyphs(const GlyphRef* glyphs, uint32_t count, GlyphBatch& batch)
{
    if (count == 0)
        return;
    // Method 1 builds distance fields on the CPU and method 2 builds outlines for the GPU; with
    // any other value the records stay unwritten.
    if (m_DistanceFieldMethod == 1)
        LoadDistanceFieldGlyphs(glyphs, count, batch);
    else if (m_DistanceFieldMethod == 2)
        LoadGpuSdfGlyphs(glyphs, count, batch);
    else
        LibraryLogger::LogError("Unable to generate SDF for glyphs - no SDF algorithm set!");
}

void Typeface::QueueUploads(GlyphImageUploads& uploads, uint32_t atlasKind, uint64_t owner)
{
    // Every caller holds m_Mutex here.
    if (uploads.Items.Empty())
        return;
    // The sink gets every block with its record, the atlas kind and the owner.
    if (GlyphImageSink* sink = ImageSink()) {
        sink->QueueGlyphImages(uploads.Items.Data(), uploads.Items.Size(), atlasKind, owner);
        return;
    }
    // A started library gives its glyph drawer as the sink: only a font
    // manager used without one (the tests) gets here.
    static std::atomic<bool> logged{false};
    // Logged once per process, whichever typeface gets here.
    if (!logged.exchange(true))
        LibraryLogger::LogError("Glyph image uploads are not supported yet!");
}

void Typeface::LoadGlyphBatch(const GlyphRef* glyphs, uint32_t count, uint32_t glyphKind, GlyphBatch& batch)
{
    if (count == 0)
        return;
    // Plain glyphs with a face take the two-pass path.
    if (glyphKind == GlyphColorNone && m_Face.Face) {
        LoadPlainGlyphBatch(glyphs, count, batch);
        return;
    }
    // MakeGlyph may switch this to the colour atlas kind; the uploads are queued under whatever
    // kind it holds after the last glyph.
    uint32_t atlasKind = AtlasKindPlain;
    GlyphImageUploads uploads;
    {
        std::lock_guard lock(m_Mutex);
        for (uint32_t i = 0; i < count; ++i) {
            // Tells the first upload how many glyphs may still need room.
            batch.GlyphsLeft = count - i;
            LoadGlyph(glyphs[i].Glyph, glyphs[i].Index, glyphKind, atlasKind, batch, uploads);
        }
        QueueUploads(uploads, atlasKind, batch.Owner);
    }
    // Blocks the drawer did not take go with the list.
}

// What FreeType made of a plain glyph, kept from the render pass to the place pass; Width and Rows
// stay zero when there are no pixels.
struct Typeface::RenderedGlyph {
    uint32_t Glyph;
    uint32_t Width;
    uint32_t Rows;
    int32_t Left;
    int32_t Top;
    // Null for an empty glyph or when memory ran out.
    uint8_t* Pixels;
    uint32_t ByteCount;
    // What went wrong, logged when the glyph is placed so that a batch's
    // messages keep its glyphs' order.
    bool Svg;
    bool LoadFailed;
    bool RenderFailed;
};

namespace {

// The glyphs a batch has made, in scratch memory: one bit per glyph of the
// face, ids beyond it (FreeType cannot load them, yet their repeats must
// still take their record) in a map.
class MadeGlyphSet {
public:
    // faceGlyphs is the face's glyph count; the bit array is taken only at the first in-range
    // insert.
    explicit MadeGlyphSet(uint32_t faceGlyphs)
        : m_FaceGlyphs(faceGlyphs)
    {
    }
    bool Contains(uint32_t glyph) const
    {
        if (glyph >= m_FaceGlyphs)
            return m_Others.Find(glyph) != nullptr;
        // Glyph 70 is bit 6 of word 1; before the array exists, no in-range glyph is contained.
        return m_Bits && (m_Bits[glyph / 64] >> (glyph % 64) & 1) != 0;
    }
    // False when scratch memory ran out.
    bool Insert(uint32_t glyph)
    {
        if (glyph >= m_FaceGlyphs)
            return m_Others.TryEmplace(glyph, true).first != nullptr;
        if (!m_Bits) {
            // One bit per glyph, rounded up to whole words: 1000 glyphs take 16 words, or 128
            // bytes.
            const size_t bytes = (size_t(m_FaceGlyphs) + 63) / 64 * sizeof(uint64_t);
            m_Bits = static_cast<uint64_t*>(ThreadScratchArena::Allocate(bytes, alignof(uint64_t)));
            if (!m_Bits)
                return false;
            std::memset(m_Bits, 0, bytes);
        }
        m_Bits[glyph / 64] |= uint64_t(1) << (glyph % 64);
        return true;
    }

private:
    uint64_t* m_Bits = nullptr;
    uint32_t m_FaceGlyphs;
    UnorderedMap<uint32_t, bool, ScopeArenaMemory> m_Others;
};

} // namespace

// A miss of the plain batch's first pass: its place in the batch and what
// FreeType made of it, or a repeat of a glyph made earlier in the batch.
struct Typeface::PlainMiss {
    uint32_t Position;
    bool Repeat;
    RenderedGlyph Rendered;
};

void Typeface::LoadPlainGlyphBatch(const GlyphRef* glyphs, uint32_t count, GlyphBatch& batch)
{
    uint32_t atlasKind = AtlasKindPlain;
    GlyphImageUploads uploads;
    {
        std::lock_guard lock(m_Mutex);
        // FreeType's loading and rendering run back to back for every miss,
        // its code and the face's data staying in cache, rather than
        // alternating with atlas placement and the caches for each glyph.
        pyq::dyn_array_vector<PlainMiss, ScopeArenaMemory> misses;
        // A negative glyph count becomes zero, which sends every id to the map.
        MadeGlyphSet made(uint32_t(std::max<FT_Long>(m_Face.Face->num_glyphs, 0)));
        // Second pass, in batch order: each rendered miss is placed, and each repeat goes through
        // LoadGlyph, which finds the record its first occurrence cached earlier in this pass.
        const auto placeMisses = [&] {
            for (const PlainMiss& miss : misses) {
                const GlyphRef& ref = glyphs[miss.Position];
                batch.GlyphsLeft = count - miss.Position;
                if (miss.Repeat)
                    LoadGlyph(ref.Glyph, ref.Index, GlyphColorNone, atlasKind, batch, uploads);
                else
                    PlacePlainGlyph(miss.Rendered, ref.Index, atlasKind, batch, uploads);
            }
            misses.Clear();
        };
        uint32_t i = 0;
        for (; i < count; ++i) {
            const uint32_t glyph = glyphs[i].Glyph;
            // Hits are written during the first pass; with RedrawGlyphs every glyph misses and is
            // rendered again, repeats included.
            if (!batch.RedrawGlyphs && WriteCachedBitmapRecord(glyph, glyphs[i].Index, GlyphColorNone, batch))
                continue;
            if (glyph == NoGlyph) {
                // The default record: nothing to render or place.
                WriteRecord(batch.Records, batch.Stride, glyphs[i].Index, DefaultGlyphRecord());
                continue;
            }
            // A glyph met again before its record is cached takes that
            // record in the second pass, as it would have as a hit.
            const bool repeat = !batch.RedrawGlyphs && made.Contains(glyph);
            // Reserved for the rest of the batch, so no later push fails.
            if ((misses.Capacity() == 0 && !misses.Reserve(count - i)) ||
                (!repeat && !batch.RedrawGlyphs && !made.Insert(glyph)))
                break;
            // Repeats are not rendered; only their position is kept.
            const RenderedGlyph rendered = repeat ? RenderedGlyph{} : RenderPlainGlyph(glyph, batch.Size, atlasKind);
            misses.PushBack(PlainMiss{i, repeat, rendered});
        }
        placeMisses();
        // Scratch memory ran out: the rest glyph by glyph, as one pass would.
        for (; i < count; ++i) {
            batch.GlyphsLeft = count - i;
            LoadGlyph(glyphs[i].Glyph, glyphs[i].Index, GlyphColorNone, atlasKind, batch, uploads);
        }
        // Queued while the lock is still held, after both passes and any fallback.
        QueueUploads(uploads, atlasKind, batch.Owner);
    }
}

Typeface::RenderedGlyph Typeface::RenderPlainGlyph(uint32_t glyph, float size, uint32_t atlasKind)
{
    // Rendered at whole pixel sizes, so 15.7 becomes 15.
    const float truncated = std::trunc(size);
    const bool svg = IsSvgGlyph(glyph, truncated);
    FT_Face face = m_Face.Face;
    SizeFace(face, FT_UInt(truncated));
    // Both results are kept and logged later; rendering is tried even after a failed load, and the
    // bearings are read either way.
    const bool loadFailed = FT_Load_Glyph(face, glyph, GlyphLoadFlags) != 0;
    const bool renderFailed = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    RenderedGlyph rendered{};
    rendered.Glyph = glyph;
    rendered.Left = face->glyph->bitmap_left;
    rendered.Top = face->glyph->bitmap_top;
    rendered.Svg = svg;
    rendered.LoadFailed = loadFailed;
    rendered.RenderFailed = renderFailed;
    // Without pixels the glyph keeps zero width and rows.
    if (!HasPixels(bitmap))
        return rendered;
    rendered.Width = bitmap.width;
    rendered.Rows = bitmap.rows;
    TextAtlasManager* atlases = m_Manager ? m_Manager->Atlases() : nullptr;
    // One channel for an R8 atlas or when there is no manager, four otherwise.
    const uint32_t channels = !atlases || atlases->GetTextureDesc(atlasKind).Format == PixelFormat::R8 ? 1 : 4;
    const uint32_t width = bitmap.width;
    // Rows are padded to a multiple of four pixels: width 13 gives 16, so 10 rows take 160 bytes
    // with one channel and 640 with four.
    const uint32_t paddedWidth = (width + 3) & ~3u;
    const uint32_t byteCount = paddedWidth * bitmap.rows * channels;
    uint8_t* block = AllocateGlyphPixels(byteCount);
    // When memory runs out the sizes are kept but there are no pixels, so the place pass reserves
    // atlas space and uploads nothing.
    if (!block)
        return rendered;
    // Coverage is rescaled to 0..255: 16 grey levels give levels 15, and a value of 7 becomes 119.
    const uint32_t levels = bitmap.num_grays > 1 ? uint32_t(bitmap.num_grays) - 1 : 1;
    uint8_t* out = block;
    const uint8_t* row = bitmap.buffer;
    // 256 grey levels are the coverage as it is: one channel takes the rows
    // whole, four need no division.
    const bool fullLevels = levels == 255;
    // The source row advances by pitch, which can be wider than the glyph.
    for (uint32_t y = 0; y < bitmap.rows; ++y, row += bitmap.pitch) {
        if (channels == 1 && fullLevels) {
            // The row's last four bytes zeroed, then the coverage over them:
            // its padding (at most three bytes) stays zero without a call per
            // row.
            std::memset(out + paddedWidth - 4, 0, 4);
            std::memcpy(out, row, width);
            out += paddedWidth;
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t v = fullLevels ? row[x] : uint8_t(uint32_t(row[x]) * 255 / levels);
            // With four channels the coverage goes first, then two zeros and 255.
            if (channels == 1) {
                *out++ = v;
            } else {
                *out++ = v;
                *out++ = 0;
                *out++ = 0;
                *out++ = 255;
            }
        }
        // Pads the four-channel and rescaled rows out to paddedWidth.
        const uint32_t padding = (paddedWidth - width) * channels;
        std::memset(out, 0, padding);
        out += padding;
    }
    rendered.Pixels = block;
    rendered.ByteCount = byteCount;
    return rendered;
}

void Typeface::PlacePlainGlyph(const RenderedGlyph& rendered, uint64_t index, uint32_t atlasKind, GlyphBatch& batch,
                               GlyphImageUploads& uploads)
{
    if (rendered.Svg)
        GlyphLog::LogSvgGlyph(rendered.Glyph);
    if (rendered.LoadFailed)
        GlyphLog::LogGlyphLoadFailed(rendered.Glyph);
    if (rendered.RenderFailed)
        GlyphLog::LogGlyphRenderFailed(rendered.Glyph);
    GlyphRecord record = GlyphAtlasPlacement::Empty();
    PlaceGlyph(record, rendered.Width, rendered.Rows, atlasKind, false);
    record.BearingX = float(rendered.Left);
    record.BearingY = float(rendered.Top);
    // Empty glyphs get NoGlyphBearing in place of FreeType's bearings and queue no upload.
    if (rendered.Width == 0 || rendered.Rows == 0) {
        record.BearingX = NoGlyphBearing;
        record.BearingY = NoGlyphBearing;
    } else if (rendered.Pixels) {
        // The first upload reserves room for the glyphs left, at most 256: with 1000 left it
        // reserves 256, with 3 left it reserves 3.
        if (uploads.Items.Capacity() == 0)
            uploads.Items.Reserve(std::min(batch.GlyphsLeft, FirstUploadListCapacity));
        // A block the list cannot hold is freed, so none is lost; the record is still cached and
        // written.
        if (!uploads.Items.PushBack(GlyphImageUpload{record, rendered.Pixels, rendered.ByteCount}))
            FreeGlyphPixels(rendered.Pixels);
    }
    // Cached even without pixels, so a later lookup hits instead of rendering again.
    CacheBitmapRecord(rendered.Glyph, batch.Size, record);
    WriteRecord(batch.Records, batch.Stride, index, record);
    NoteUsedQuadrant(record);
}

void Typeface::LoadDistanceFieldGlyphs(const GlyphRef* glyphs, uint32_t count, GlyphBatch& batch)
{
    GlyphImageUploads uploads;
    {
        std::lock_guard lock(m_Mutex);
        for (uint32_t i = 0; i < count; ++i)
            LoadDistanceFieldGlyph(glyphs[i].Glyph, glyphs[i].Index, batch, uploads);
        // All glyphs load under one lock and are queued as CPU distance-field uploads.
        QueueUploads(uploads, AtlasKindCpuSdf, batch.Owner);
    }
}

void Typeface::LoadGpuSdfGlyphs(const GlyphRef* glyphs, uint32_t count, GlyphBatch& batch)
{
    SdfOutlineBatch gpu;
    // Outlines are collected under the lock and flushed only after it is released.
    gpu.Drawer = ImageSink();
    {
        std::lock_guard lock(m_Mutex);
        for (uint32_t i = 0; i < count; ++i)
            LoadGpuSdfGlyph(glyphs[i].Glyph, glyphs[i].Index, batch, gpu);
    }
    // Without the library's glyph drawer as the sink (only outside a started
    // library) nothing draws the outlines.
    if (!gpu.Outlines.Records.Empty() && !gpu.Drawer) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            LibraryLogger::LogError("Distance fields on the GPU are not supported yet!");
    }
    FlushSdfOutlines(gpu);
}

void Typeface::PlaceGlyph(GlyphRecord& record, uint32_t width, uint32_t height, uint32_t kind, bool clear)
{
    TextAtlasManager* atlases = m_Manager ? m_Manager->Atlases() : nullptr;
    // The clear flag is passed as 1 or 0; colour glyphs ask for it, plain and distance-field
    // glyphs do not.
    if (atlases)
        atlases->PlaceGlyph(&record, width, height, kind, clear ? 1 : 0, m_Id);
    else
        record = GlyphAtlasPlacement::Empty();
}

void Typeface::NoteUsedQuadrant(const GlyphRecord& record)
{
    // Unplaced records, such as the default one, add no quadrant.
    if (record.Target.ColorId == InvalidBackendId)
        return;
    const QuadrantKey key{record.Target.ColorId, record.Quadrant};
    // An existing key keeps its entry; only a failed insert is logged.
    if (!m_UsedQuadrants.TryEmplace(key, AtlasQuadrantRef{record.Target, record.Quadrant}).first)
        LibraryLogger::LogAllocationFailure();
}

void Typeface::CacheBitmapRecord(uint32_t glyph, float size, const GlyphRecord& record)
{
    // Growing the list may move the records the slot points at.
    m_RecentBitmapRecords[glyph % RecentBitmapRecordCount] = RecentBitmapRecord{};
    // Each glyph keeps a list of records, with one appended for each cached size.
    auto [records, inserted] = m_BitmapGlyphs.TryEmplace(glyph);
    if (!records || !records->PushBack(GlyphLoadRecord{size, record}))
        LibraryLogger::LogAllocationFailure();
}

bool Typeface::WriteCachedBitmapRecord(uint32_t glyph, uint64_t index, uint32_t glyphKind, GlyphBatch& batch)
{
    const float size = batch.Size;
    RecentBitmapRecord& recent = m_RecentBitmapRecords[glyph % RecentBitmapRecordCount];
    GlyphLoadRecord* found = nullptr;
    // The slot matches only on the exact size and the list matches within the tolerance. The first
    // list entry in range wins and takes the slot, displacing any glyph that shares the slot
    // index.
    if (recent.Entry && recent.Glyph == glyph && recent.Size == size) {
        found = recent.Entry;
    } else {
        auto* cached = m_BitmapGlyphs.Find(glyph);
        if (!cached)
            return false;
        for (GlyphLoadRecord& entry : *cached) {
            if (std::fabs(entry.Size - size) <= SameSizeTolerance) {
                found = &entry;
                break;
            }
        }
        if (!found)
            return false;
        recent = RecentBitmapRecord{glyph, size, found};
    }
    // Colour work is handed out by the miss that made the record.
    if (glyphKind == GlyphColorLayers)
        found->Record.Payload = nullptr;
    else if (glyphKind == GlyphColorPaint)
        SetPaintGlyphId(found->Record, NoGlyph);
    WriteRecord(batch.Records, batch.Stride, index, found->Record);
    return true;
}

void Typeface::LoadGlyph(uint32_t glyph, uint64_t index, uint32_t glyphKind, uint32_t& atlasKind, GlyphBatch& batch,
                         GlyphImageUploads& uploads)
{
    if (!batch.RedrawGlyphs && WriteCachedBitmapRecord(glyph, index, glyphKind, batch))
        return;
    MakeGlyph(glyph, index, glyphKind, atlasKind, batch, uploads);
}

void Typeface::MakeGlyph(uint32_t glyph, uint64_t index, uint32_t glyphKind, uint32_t& atlasKind, GlyphBatch& batch,
                         GlyphImageUploads& uploads)
{
    const float size = batch.Size;
    if (glyph == NoGlyph) {
        WriteRecord(batch.Records, batch.Stride, index, DefaultGlyphRecord());
        return;
    }
    FT_Face face = m_Face.Face;
    // Plain glyphs with a face are rendered and placed at once.
    if (glyphKind == GlyphColorNone && face) {
        PlacePlainGlyph(RenderPlainGlyph(glyph, size, atlasKind), index, atlasKind, batch, uploads);
        return;
    }
    const float truncated = std::trunc(size);
    if (IsSvgGlyph(glyph, truncated))
        GlyphLog::LogSvgGlyph(glyph);
    if (face)
        SizeFace(face, FT_UInt(truncated));

    GlyphRecord record = GlyphAtlasPlacement::Empty();
    if (glyphKind == GlyphColorNone) {
        // No face: the default record.
        record = DefaultGlyphRecord();
    } else {
        TextAtlasManager* atlases = m_Manager ? m_Manager->Atlases() : nullptr;
        // The colour atlas is used unless the manager draws grey into an RGBA atlas; the caller's
        // kind changes with it.
        if (atlases && !atlases->UsesRgbaGrayAtlas())
            atlasKind = AtlasKindColor;
        Rect bounds;
        ColorLayerList* layers = nullptr;
        if (glyphKind == GlyphColorLayers)
            layers = LoadColorLayers(glyph, bounds);
        else
            bounds = GetColorPaintBounds(glyph);
        // Bounds are rounded up to whole texels, so 12.2 by 9 takes 13 by 9, and the space is
        // cleared before drawing.
        PlaceGlyph(record, uint32_t(std::ceil(bounds.Width)), uint32_t(std::ceil(bounds.Height)), atlasKind, true);
        if (glyphKind == GlyphColorLayers) {
            if (!layers) {
                GlyphLog::LogGlyphLayersFailed(glyph);
            } else {
                // The layers are drawn into the atlas: atlas texel coordinates.
                const float w = float(record.Target.Texture.Width);
                const float h = float(record.Target.Texture.Height);
                // Moves the paths from glyph space into the slot: on a 1024-wide atlas with U 0.5
                // and bounds.X -2, x shifts by 514.
                const Vec2 offset{w * record.U - bounds.X, h * record.V - bounds.Y};
                for (ColorLayer& layer : layers->Items) {
                    if (layer.LayerPath)
                        layer.LayerPath->Translate(offset);
                }
            }
            // Null when loading the layers failed.
            record.Payload = layers;
        } else {
            SetPaintGlyphId(record, glyph);
        }
        record.BearingX = bounds.X;
        record.BearingY = -bounds.Y;
        record.ColorKind = glyphKind;
    }
    // Cached and noted like a plain glyph; the layers pointer stays in the cached record until a
    // hit clears it.
    CacheBitmapRecord(glyph, size, record);
    WriteRecord(batch.Records, batch.Stride, index, record);
    NoteUsedQuadrant(record);
}

void Typeface::LoadDistanceFieldGlyph(uint32_t glyph, uint64_t index, GlyphBatch& batch,
                                      GlyphImageUploads& uploads)
{
    if (!batch.RedrawGlyphs) {
        // This cache is keyed by glyph alone, because every field is made at m_GenerationSize
        // whatever size was requested.
        if (const GlyphRecord* cached = m_DistanceFieldGlyphs.Find(glyph)) {
            WriteRecord(batch.Records, batch.Stride, index, *cached);
            return;
        }
    }
    if (glyph == NoGlyph) {
        WriteRecord(batch.Records, batch.Stride, index, DefaultGlyphRecord());
        return;
    }
    if (IsSvgGlyph(glyph, float(m_GenerationSize)))
        GlyphLog::LogSvgGlyph(glyph);
    GlyphRecord record = DefaultGlyphRecord();
    FT_Face face = m_Face.Face;
    if (face) {
        SizeFace(face, m_GenerationSize);
        if (FT_Load_Glyph(face, glyph, GlyphLoadFlags) != 0)
            GlyphLog::LogGlyphLoadFailed(glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            GlyphLog::LogGlyphRenderFailed(glyph);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int32_t w = int32_t(bitmap.width);
        const int32_t r = int32_t(bitmap.rows);
        if (HasPixels(bitmap)) {
            // Rows of w + 8 bytes rounded up to a multiple of 4.
            const uint32_t stride = uint32_t(w + 11) & ~3u;
            const int32_t rowPadding = int32_t(stride) - w - 8;
            const uint32_t byteCount = stride * uint32_t(r + 8);
            uint8_t* block = AllocateGlyphPixels(byteCount);
            // With no block, generation is not attempted; both failures log the same message.
            if (!block || !DistanceField::Generate(block, bitmap.buffer, w, r, uint64_t(bitmap.pitch), rowPadding))
                GlyphLog::LogDistanceFieldFailed();
            // Placed with the margin included, at w + 8 by r + 8, and the bearings are shifted out
            // by the margin.
            PlaceGlyph(record, uint32_t(w + 8), uint32_t(r + 8), AtlasKindCpuSdf, false);
            record.BearingX = float(face->glyph->bitmap_left - DistanceField::Margin);
            record.BearingY = float(face->glyph->bitmap_top + DistanceField::Margin);
            if (block && !uploads.Items.PushBack(GlyphImageUpload{record, block, byteCount}))
                FreeGlyphPixels(block);
        } else {
            // An empty glyph is placed with zero size.
            PlaceGlyph(record, 0, 0, AtlasKindCpuSdf, false);
            record.BearingX = NoGlyphBearing;
            record.BearingY = NoGlyphBearing;
        }
    }
    // TryEmplace keeps an existing entry, so a redraw overwrites it by assignment.
    if (auto [cached, inserted] = m_DistanceFieldGlyphs.TryEmplace(glyph, record); cached && !inserted)
        *cached = record;
    NoteUsedQuadrant(record);
    WriteRecord(batch.Records, batch.Stride, index, record);
}

void Typeface::LoadGpuSdfGlyph(uint32_t glyph, uint64_t index, GlyphBatch& batch, SdfOutlineBatch& gpu)
{
    if (!batch.RedrawGlyphs) {
        if (const GlyphRecord* cached = m_DistanceFieldGlyphs.Find(glyph)) {
            WriteRecord(batch.Records, batch.Stride, index, *cached);
            return;
        }
    }
    if (glyph == NoGlyph) {
        WriteRecord(batch.Records, batch.Stride, index, DefaultGlyphRecord());
        return;
    }
    if (IsSvgGlyph(glyph, float(m_GenerationSize)))
        GlyphLog::LogSvgGlyph(glyph);
    GlyphRecord record = DefaultGlyphRecord();
    FT_Face face = m_Face.Face;
    if (face) {
        SizeFace(face, m_GenerationSize);
        if (FT_Load_Glyph(face, glyph, GlyphLoadFlags) != 0)
            GlyphLog::LogGlyphIndexLoadFailed(glyph, m_FamilyNameText);
        // Metrics are in 26.6 fixed point, so 1280 sixty-fourths is 20 pixels.
        const float width = float(face->glyph->metrics.width) * 0.015625f;
        const float height = float(face->glyph->metrics.height) * 0.015625f;
        if (width == 0 || height == 0) {
            PlaceGlyph(record, 0, 0, AtlasKindGpuSdf, false);
            record.BearingX = NoGlyphBearing;
            record.BearingY = NoGlyphBearing;
        } else {
            // Rounded to whole texels plus the spread on each side: 20.4 by 12.6 with spread 4
            // takes 28 by 21.
            PlaceGlyph(record, uint32_t(width + 0.5f) + 2 * m_Spread, uint32_t(height + 0.5f) + 2 * m_Spread,
                       AtlasKindGpuSdf, false);
            TextAtlasManager* atlases = m_Manager ? m_Manager->Atlases() : nullptr;
            // Without a manager, the atlas size passed to Decompose is zero.
            const float atlasWidth = atlases ? float(atlases->Width()) : 0.0f;
            const float atlasHeight = atlases ? float(atlases->Height()) : 0.0f;
            SdfGlyphOutline outline;
            const AtlasRegionUV region{record.U, record.V, record.Width, record.Height};
            const OutlineBounds result = GlyphOutline::Decompose(&face->glyph->outline, outline,
                                                                 float(m_GenerationSize), float(m_Spread), atlasWidth,
                                                                 atlasHeight, region);
            if (result.Success) {
                record.BearingX = result.Bearing.X;
                record.BearingY = result.Bearing.Y;
                // The outline joins the batch for its target texture and is drawn when the batch
                // is flushed.
                AddSdfOutline(gpu, std::move(outline), record.Target);
            } else {
                // Its atlas space stays empty: nothing to draw.
                record.BearingX = NoGlyphBearing;
                record.BearingY = NoGlyphBearing;
                LibraryLogger::Log(Logging::Warning,
                                   "The provided freetype outline was not decomposed to an SDF glyph!");
            }
        }
    }
    // As with the CPU fields, a redraw overwrites the existing entry.
    if (auto [cached, inserted] = m_DistanceFieldGlyphs.TryEmplace(glyph, record); cached && !inserted)
        *cached = record;
    NoteUsedQuadrant(record);
    WriteRecord(batch.Records, batch.Stride, index, record);
}

} // namespace mirzel
