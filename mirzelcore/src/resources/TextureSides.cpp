/*
 * Turns float sizes into integer texture sides and caps sides at a back-end maximum, logging the
 * cap.
 */
#include "resources/TextureSides.h"

#include "logging/LibraryLogger.h"

#include <cmath>
#include <utility>

namespace mirzel {

uint32_t CeilSize(float value)
{
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(value > 0.0f))
        return 0;
    // The largest float below 2^32: above it the conversion is undefined.
    return value >= 4294967040.0f ? UINT32_MAX : uint32_t(std::ceil(value));
}

uint32_t ClampSide(uint32_t side, uint32_t maximum, const char* what, bool* warned)
{
    if (side <= maximum)
        return side;
    // std::exchange returns the old flag, so only the first clamp per flag logs.
    if (!warned || !std::exchange(*warned, true))
        Logging::LibraryLogger::LogParts(Logging::Warning, what, side, ") exceeds maximum of ", maximum, ", clamping!");
    return maximum;
}

} // namespace mirzel
