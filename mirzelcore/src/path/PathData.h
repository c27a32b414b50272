#pragma once

#include "path/PathBytes.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class SharedPathData;

// Operations over command streams. Those that meet a record they cannot read
// log "Unknown path command encountered!" and report failure.
namespace PathData {

// The path hash: a sum over the records of their codes and coordinates, with
// -0.0 taken as 0.0. False at a record it cannot read.
bool Hash(const uint8_t* bytes, uint32_t length, uint32_t commandCount, uint64_t& hash);

// Same records with coordinates equal under ==. Null counts as no commands.
// A record that cannot be read makes the streams unequal, silently.
bool IsExactlyEqual(const SharedPathData* a, const SharedPathData* b);
// Same records with each coordinate within 0.001; logs at a record it cannot
// read and answers false.
bool IsEqual(const SharedPathData* a, const SharedPathData* b);
// IsEqual of `a` offset by `offsetA` and `b` offset by `offsetB`, each point
// moved as Translate moves it, without copying either.
bool IsEqualMoved(const SharedPathData* a, Vec2 offsetA, const SharedPathData* b, Vec2 offsetB);

// Transforms every point in place by the 2D part of `matrix` (no perspective
// division) and rebuilds `bounds` from the new points. Records after one it
// cannot read stay as they were.
bool Transform(uint8_t* bytes, uint32_t length, uint32_t commandCount, Rect& bounds, const Matrix4& matrix);
// Copies the data's command bytes into `destination` (sized exactly) and
// transforms the copy; the data itself is unchanged.
bool CopyTransformed(const SharedPathData& data, const Matrix4& matrix, PathBytes& destination, Rect& bounds);
// Offsets every point and the bounds' origin; point count and current point
// stay.
bool Translate(SharedPathData& data, Vec2 offset);

} // namespace PathData
} // namespace mirzel
