/*
 * Records where a layer's stencil clips have drawn. Each rectangle is grown by 2 pixels, then
 * merged into the first listed rectangle it meets or appended to the list, and a running area
 * decides when tracking stops.
 */
#include "execution/ClipAreaTracking.h"

#include "math/Rect.h"

#include <cmath>

namespace mirzel {

namespace {

float AreaOf(const Rect& r)
{
    return std::fabs(r.Width * r.Height);
}

} // namespace

void TrackClipMaskArea(TrackedClipAreas& areas, Rect& area, float targetWidth, float targetHeight)
{
    // Rects has MaxListed + 1 slots, so a ninth rectangle can still be appended; the call after
    // that turns tracking off.
    if (areas.Count > TrackedClipAreas::MaxListed || !areas.Valid) {
        areas.Valid = 0;
        return;
    }
    area.X -= 2.0f;
    area.Y -= 2.0f;
    area.Width += 4.0f;
    area.Height += 4.0f;
    bool merged = false;
    for (uint32_t i = 0; i < areas.Count && !merged; ++i) {
        Rect& listed = areas.Rects[i];
        const bool bothSet = !IsRectEmpty(listed) && !IsRectEmpty(area);
        if (bothSet && RectContains(listed, area)) {
            merged = true;
        } else if (bothSet && RectContains(area, listed)) {
            areas.Area += AreaOf(area) - AreaOf(listed);
            listed = area;
            merged = true;
        } else if (RectsOverlap(listed, area)) {
            areas.Area -= AreaOf(listed);
            UnionRect(listed, area);
            areas.Area += AreaOf(listed);
            merged = true;
        }
    }
    if (!merged) {
        areas.Rects[areas.Count++] = area;
        areas.Area += AreaOf(area);
    }
    // With a 100 by 100 target, tracking stops once the summed listed area passes 7500.
    if (areas.Area / (targetWidth * targetHeight) > 0.75f)
        areas.Valid = 0;
}

} // namespace mirzel
