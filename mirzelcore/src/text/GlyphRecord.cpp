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
    GlyphRecord record = GlyphAtlasPlacement::Empty();
    record.BearingX = NoGlyphBearing;
    record.BearingY = NoGlyphBearing;
    return record;
}

GlyphImageUpload& GlyphImageUpload::operator=(GlyphImageUpload&& other) noexcept
{
    if (this != &other) {
        FreeGlyphPixels(Pixels);
        Record = other.Record;
        Pixels = other.Pixels;
        ByteCount = other.ByteCount;
        other.Pixels = nullptr;
    }
    return *this;
}

GlyphImageUpload::~GlyphImageUpload()
{
    FreeGlyphPixels(Pixels);
}

uint8_t* AllocateGlyphPixels(uint32_t byteCount)
{
    auto* block = static_cast<uint8_t*>(LibraryMemory::Allocate(size_t(byteCount) + PixelHeader, PixelHeader));
    if (!block) {
        Logging::LibraryLogger::LogAllocationFailure();
        return nullptr;
    }
    std::memset(block, 0, PixelHeader);
    std::memcpy(block, &byteCount, sizeof(byteCount));
    return block + PixelHeader;
}

void FreeGlyphPixels(uint8_t* pixels)
{
    if (pixels)
        LibraryMemory::Free(pixels - PixelHeader, PixelHeader);
}

void AddGpuSdfGlyph(GpuSdfBatch& batch, SdfGlyphOutline&& outline, const RenderTargetDesc& target)
{
    constexpr uint32_t MinimumCapacity = 16;
    if (batch.Outlines.Records.Capacity() < MinimumCapacity)
        batch.Outlines.Records.Reallocate(MinimumCapacity);
    if (target.ColorId != batch.Target.ColorId) {
        GenerateSdfOnGpu(batch);
        batch.Target = target;
    }
    if (!batch.Outlines.Records.PushBack(std::move(outline)))
        Logging::LibraryLogger::LogAllocationFailure();
}

void GenerateSdfOnGpu(GpuSdfBatch& batch)
{
    if (batch.Outlines.Records.Empty())
        return;
    if (batch.Drawer)
        batch.Drawer->GenerateSdfOnGpu(batch.Target, batch.Outlines);
    batch.Outlines.Records.Clear();
}

} // namespace mirzel
