#pragma once

#include <cstdint>

namespace mirzel {

// The kind of a paint as callers give it and records carry it. Kinds 0-13
// draw with the blend row of the same number; the luminance kind draws with
// the destination-in row and takes its alpha from the source's luminance.
// Signed, as in the caller's paint and the records.
inline constexpr int32_t PaintKindClear = 0;
inline constexpr int32_t PaintKindCopy = 1;
inline constexpr int32_t PaintKindDestination = 2;
inline constexpr int32_t PaintKindSourceOver = 3;
inline constexpr int32_t PaintKindDestinationOver = 4;
inline constexpr int32_t PaintKindDestinationIn = 6;
inline constexpr int32_t PaintKindAdditive = 7;
inline constexpr int32_t PaintKindUnpremultipliedSourceOver = 13; // source-over for colours not premultiplied
inline constexpr int32_t PaintKindLuminance = 14;
inline constexpr int32_t LastBlendRowPaintKind = PaintKindUnpremultipliedSourceOver;

// The kinds whose result stays right under partial coverage, so thin or
// tilted shapes may soften their edges instead of snapping to whole pixels.
constexpr bool PaintKindSoftensEdges(int32_t kind)
{
    return kind == PaintKindDestination || kind == PaintKindSourceOver || kind == PaintKindDestinationOver ||
           kind == PaintKindAdditive;
}

} // namespace mirzel
