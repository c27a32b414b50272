#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class SharedPathData;
struct TessellationRequest;

// One point of a flattened contour. Direction and distance lead to the next
// point (cyclic); the offset is the join vector stroking fills in.
struct ContourPoint {
    static constexpr uint8_t Corner = 1;
    static constexpr uint8_t TurnsLeft = 2;
    static constexpr uint8_t NeedsJoin = 4;
    static constexpr uint8_t ShortSegments = 8;

    float X;
    float Y;
    float DirectionX;
    float DirectionY;
    float Distance;
    float OffsetX;
    float OffsetY;
    uint8_t Flags;
};

template <class T> using ScratchArray = pyq::dyn_array_vector<T, ScopeArenaMemory>;

struct PathContour {
    ScratchArray<ContourPoint> Points;
    uint8_t Closed = 0;
    uint8_t Reversed = 0;
    // A dash that starts on a vertex where its gap ended: point 0 only gives
    // the direction arriving there, so the dash joins at point 1.
    uint8_t LeadIn = 0;
};

using ContourList = ScratchArray<PathContour>;

// Bytes of a command stream after any scaling, as the front end reads them.
struct PathCommandBytes {
    const uint8_t* Bytes = nullptr;
    uint32_t Length = 0;
    uint32_t CommandCount = 0;
};

// Flattening of one cubic: a depth from Wang's formula at a quarter-pixel
// tolerance, and an angle tolerance in radians (0 for none).
uint32_t CubicSubdivisionDepth(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

// Appends the end points of the flattened pieces (the first point excluded),
// without the corner flag. False when memory runs out.
bool FlattenCubic(PathContour& contour, const float points[8], uint32_t depth, float angleTolerance);

// Turns the commands into contours in the calling thread's scope arena; the
// contours are closed when `fill`. Logs "Unknown path command encountered!"
// and fails on a record it cannot read; fails silently when memory runs out
// (the caller reports it).
bool BuildPathContours(const PathCommandBytes& commands, bool fill, bool wideStroke, ContourList& contours);

// Fills in every point's unit direction and distance to its successor.
void ComputeContourDirections(ContourList& contours);

} // namespace mirzel
