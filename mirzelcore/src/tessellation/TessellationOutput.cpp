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

void TessellationOutput::Put(float x, float y, float third, float fourth)
{
    if (Vertices.Size() == Vertices.Capacity()) {
        Overflowed = true;
        return;
    }
    PathVertex* vertex = Vertices.EmplaceBackSlot();
    *vertex = PathVertex{x, y, third, fourth};
    Minimum.X = x < Minimum.X ? x : Minimum.X;
    Minimum.Y = y < Minimum.Y ? y : Minimum.Y;
    Maximum.X = x > Maximum.X ? x : Maximum.X;
    Maximum.Y = y > Maximum.Y ? y : Maximum.Y;
}

void TessellationOutput::PutIndex(uint32_t index)
{
    if (Indices.Size() == Indices.Capacity()) {
        Overflowed = true;
        return;
    }
    Indices.PushBack(index);
}

} // namespace mirzel
