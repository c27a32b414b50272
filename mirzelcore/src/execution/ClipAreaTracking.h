#pragma once

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

// The rectangles a layer's stencil clips have touched since its last clip
// reset, so that the reset can restore only those pixels. Tracking gives up
// (Valid 0) once more than eight rectangles are listed or they cover more than
// three quarters of the target; the reset then clears the whole stencil.
// Plain data: it lives in the frame's layer records.
struct TrackedClipAreas {
    static constexpr uint32_t MaxListed = 8;
    Rect Rects[MaxListed + 1] = {};
    uint32_t Count = 0;
    float Area = 0.0f;
    uint8_t Valid = 1;

    void Forget()
    {
        Count = 0;
        Area = 0.0f;
    }
};

// Adds a clipped rectangle (grown by 2 pixels on every side, which `area`
// receives) to the list: merged into a listed rectangle that contains it, is
// contained by it or overlaps it, else appended.
void TrackClipMaskArea(TrackedClipAreas& areas, Rect& area, float targetWidth, float targetHeight);

} // namespace mirzel
