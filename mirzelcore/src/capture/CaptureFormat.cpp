/*
 * Computes the packed byte size of a captured image across its mip levels, and classifies record
 * type bytes so that capture walks know whether and how far to step over each record.
 */
#include "capture/CaptureFormat.h"

#include "recording/RecordedCommandType.h"

#include <mirzel/CommandBuffer.h>
#include <mirzel/PixelFormat.h>

namespace mirzel::CaptureFormat {

uint64_t CapturedImageSize(const ImageDescription& description)
{
    // A MipLevels of 0 is treated as a single level.
    const uint32_t levels = description.MipLevels ? description.MipLevels : 1;
    uint64_t total = 0;
    // The level < 32 bound keeps the shifts below the width of u32. For example, an 8×4 image with
    // 3 levels sums 8×4, 4×2 and 2×1, and a dimension that shifts to 0 is clamped to 1.
    for (uint32_t level = 0; level < levels && level < 32; ++level) {
        const uint32_t width = (description.Width >> level) ? (description.Width >> level) : 1;
        const uint32_t height = (description.Height >> level) ? (description.Height >> level) : 1;
        total += ComputeSurfaceByteSize(width, height, description.Format);
    }
    return total;
}

RecordInfo CapturedRecord(uint8_t type)
{
    // These explicit cases take precedence over RecordedCommandSize and give the sizes that stored
    // captures use.
    switch (type) {
    case 25:
    case 27:
    case 28:
    case 32:
    case 45:
    case 46:
    case 48:
        return {RecordKind::Retired, 0};
    case 14:
    case 29:
    case 30:
        return {RecordKind::Deprecated, 0};
    case 11: // converted by the upgrade, which knows its old size
    case 31:
    case 42:
        return {RecordKind::Unknown, 0};
    case 38: // left alone, only walked
        return {RecordKind::Walked, 48};
    case 39:
        return {RecordKind::Walked, 80};
    default:
        break;
    }
    const uint32_t size = RecordedCommandSize(type);
    // Any other type whose RecordedCommandSize is 0 is reported as Unknown.
    return size ? RecordInfo{RecordKind::Walked, size} : RecordInfo{RecordKind::Unknown, 0};
}

} // namespace mirzel::CaptureFormat
