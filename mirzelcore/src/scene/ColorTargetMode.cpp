/*
 * Decides whether a pixel format counts as a linear colour target; the library's colour mode can
 * force either answer.
 */
#include "scene/ColorTargetMode.h"

#include "base/LibrarySettings.h"

#include <mirzel/PixelFormat.h>

namespace mirzel {

bool IsLinearColorTarget(uint32_t pixelFormat)
{
    // Mode 1 always answers true and mode 2 always false; any other mode falls back to the format
    // list.
    switch (GetLibrarySettings().ColorMode) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return pixelFormat == uint32_t(PixelFormat::RGBA16F) || pixelFormat == uint32_t(PixelFormat::RGBA32F) ||
               pixelFormat == uint32_t(PixelFormat::RenderTarget4Byte);
    }
}

} // namespace mirzel
