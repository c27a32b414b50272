#include "scene/ColorTargetMode.h"

#include "base/LibrarySettings.h"

namespace mirzel {

bool IsLinearColorTarget(uint32_t pixelFormat)
{
    switch (GetLibrarySettings().ColorMode) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return pixelFormat == 1 || pixelFormat == 2 || pixelFormat == 52;
    }
}

} // namespace mirzel
