/*
 * Returns a TessellationOutput to its initial state; bounds start inverted so the first Put sets
 * both.
 */
#include "tessellation/TessellationTypes.h"

namespace mirzel {

void TessellationOutput::Reset()
{
    Vertices.Clear();
    Indices.Clear();
    Minimum = Vec2{3.4028235e38f, 3.4028235e38f};
    Maximum = Vec2{-3.4028235e38f, -3.4028235e38f};
    FirstCount = 0;
    SecondCount = 0;
    GeometryKind = GeometryKinds::Triangles;
    Overflowed = false;
}

} // namespace mirzel
