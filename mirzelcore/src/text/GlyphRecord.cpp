/*
 * Glyph pixel blocks carry an 8-byte header in front of the rows, so a block can be handed around
 * and freed by its row pointer alone. SDF outlines are gathered into a batch that holds a single
 * atlas texture at a time. Adding an outline for a different texture flushes the batch to its
 * drawer first, and the batch is emptied after each flush.
 */
#include "text/GlyphRecord.h"

#include "logging/LibraryLogger.h"

#include <cstring>
#include <new>

namespace mirzel {

namespace {
constexpr size_t PixelHeader = 8;
}

GlyphRecord DefaultGlyphRecord()
{
    // Starts from the empty atlas placement and only overrides the bearings, so the atlas fields
    // keep their empty-placement values.
    GlyphRecord record = GlyphAtlasPlacement::Empty();
    record.BearingX = NoGlyphBearing;
    record.BearingY = NoGlyphBearing;
    return record;
}

GlyphImageUploads::~GlyphImageUploads()
{
    for (GlyphImageUpload& upload : Items)
        FreeGlyphPixels(upload.Pixels);
}

uint8_t* AllocateGlyphPixels(uint64_t bytes)
{
    const uint32_t byteCount = uint32_t(bytes);
    auto* block = static_cast<uint8_t*>(LibraryMemory::Allocate(size_t(bytes) + PixelHeader, PixelHeader));
    if (!block) {
        Logging::LibraryLogger::LogAllocationFailure();
        return nullptr;
    }
    // The header is zeroed first so its last four bytes are zero; the first four then hold the
    // byte count truncated to 32 bits.
    std::memset(block, 0, PixelHeader);
    std::memcpy(block, &byteCount, sizeof(byteCount));
    return block + PixelHeader;
}

void FreeGlyphPixels(uint8_t* pixels)
{
    // Steps back over the same 8-byte header AllocateGlyphPixels added, reaching the start of the
    // library allocation.
    if (pixels)
        LibraryMemory::Free(pixels - PixelHeader, PixelHeader);
}

void AddSdfOutline(SdfOutlineBatch& batch, SdfGlyphOutline&& outline, const RenderTargetDesc& target)
{
    constexpr uint32_t MinimumCapacity = 16;
    // Grows the record list to at least 16 entries before any push, so small batches do not
    // reallocate one record at a time.
    if (batch.Outlines.Records.Capacity() < MinimumCapacity)
        batch.Outlines.Records.Reallocate(MinimumCapacity);
    // A batch only ever holds outlines for one colour texture. On the first call the flush finds
    // the list empty and returns, then the target is taken.
    if (target.ColorId != batch.Target.ColorId) {
        FlushSdfOutlines(batch);
        batch.Target = target;
    }
    if (!batch.Outlines.Records.PushBack(std::move(outline)))
        Logging::LibraryLogger::LogAllocationFailure();
}

void FlushSdfOutlines(SdfOutlineBatch& batch)
{
    if (batch.Outlines.Records.Empty())
        return;
    // With no drawer the records are dropped by the Clear below without being drawn.
    if (batch.Drawer)
        batch.Drawer->GenerateSdfOnGpu(batch.Target, batch.Outlines.Records.Data(), batch.Outlines.Records.Size());
    batch.Outlines.Records.Clear();
}

} // namespace mirzel
