#pragma once

#include "math/Matrix4.h"
#include "math/Rect.h"

namespace mirzel {

// The axis-aligned bounds of `r` transformed by `m`: the four corners at depth
// r.Z are transformed and divided by w'; x and y are the least corner
// coordinates, z the least z', width and height the spans. Every value is
// clamped to the finite float range. A coordinate without a value (0 / 0 for a
// corner on the plane w' = 0, or one reached by a NaN in `r` or `m`) is taken
// as unbounded both ways: its axis spans the whole finite range, as a corner
// divided by w' = 0 with a non-zero numerator does on its side. The result
// never holds NaN or infinity.
Rect TransformRectBounds(const Rect& r, const Matrix4& m);

} // namespace mirzel
