#pragma once

#include "tessellation/PathContours.h"

#include <cstdint>

namespace mirzel {

struct SweepPoint {
    double X;
    double Y;
};

// Closed polygons for the sweep: points back to back, each loop ending at
// the index in LoopEnds.
struct SweepLoops {
    ScratchArray<SweepPoint> Points;
    ScratchArray<uint32_t> LoopEnds;
};

enum class WindingRule : uint8_t { EvenOdd, NonZero, Positive };

// A piece boundary edge that separates inside from outside, directed with
// the inside on its left (y pointing down, x right).
struct BoundarySegment {
    SweepPoint From;
    SweepPoint To;
};

// A monotone piece: its left and right chains, top to bottom, in the
// sweep's own coordinates.
struct MonotonePiece {
    int32_t LeftHead = -1;
    int32_t LeftTail = -1;
    int32_t RightHead = -1;
    int32_t RightTail = -1;
    uint32_t Count = 0;
};

struct ChainPoint {
    SweepPoint Point;
    int32_t Next;
};

// Result of one sweep. Pieces live in the sweep's frame: when SwappedAxes,
// a point (u, v) stands for (x, y) = (v, -u).
struct SweepResult {
    ScratchArray<MonotonePiece> Pieces;
    ScratchArray<ChainPoint> Chains;
    ScratchArray<BoundarySegment> Boundary;
    bool SwappedAxes = false;
};

enum class SweepStatus : uint8_t { Done, OutOfMemory, TooManyEdges };

// Sweeps the loops (cleaned of repeated, non-finite and collinear points),
// splitting crossings, and collects the inside pieces or, with
// `collectBoundary`, the boundary segments (in path coordinates) instead.
SweepStatus SweepLoopsIntoPieces(const SweepLoops& loops, WindingRule rule, bool collectBoundary, SweepResult& result);

} // namespace mirzel
