#pragma once

#include <mirzel/Export.h>
#include <mirzel/GeometryTypes.h>
#include <mirzel/RefCounted.h>

#include <cstdint>

namespace mirzel {

// Codes of the records of a path's command stream.
enum class PathCommandType : uint32_t {
    MoveTo = 0,
    LineTo = 1,
    CubicTo = 2,
    Close = 3,
    // Only in data written in an older form; paths store quadratics as cubics.
    QuadTo = 4,
};

// What PathCommandIterator::Next writes: MoveTo and LineTo fill Points[0];
// CubicTo fills control 1, control 2 and the end point.
struct PathCommandPoints {
    Vec2 Points[3];
};

// Walks the commands a path held when the iterator was created; later changes
// to the path do not show. Keeps that data alive until Destroy. One thread at a
// time.
class MIRZEL_API PathCommandIterator {
protected:
    // Declared ahead of Next and Destroy: the destructor's slot comes first in
    // the table that hosts are built against. Hosts free with Destroy.
    virtual ~PathCommandIterator();

public:
    // What Next returns after the last command.
    static constexpr uint32_t End = 4;

    // Returns the next command's code (MoveTo, LineTo, CubicTo or Close) and
    // fills `out` for it. Returns End when every command was read, and also
    // (logging an error) at a record it cannot read, the older QuadTo
    // included; it then stays there.
    virtual uint32_t Next(PathCommandPoints& out) = 0;
    // Frees the iterator.
    virtual void Destroy() = 0;

protected:
    PathCommandIterator();
    PathCommandIterator(const PathCommandIterator&);
    PathCommandIterator& operator=(const PathCommandIterator&);
};

// A vector path that command buffers fill, stroke and clip. Reference counted:
// Create and Clone return one reference; Release frees the path when the last
// one goes. Command buffers that recorded the path keep its geometry as it was
// then: changing the path afterwards works on a copy.
//
// AddRef and Release may be called from any thread. Everything else is not
// synchronized: one thread at a time works with a given path.
//
// Angles are in radians. Bounds enclose every appended point, curve control
// points included.
class MIRZEL_API Path : public IRefCounted {
public:
    // An empty path with one reference. Valid only between
    // IRenderingLibrary::Initialize and Uninitialize: outside that, and when
    // memory runs out, returns null.
    static Path* Create();

    void AddRef() override = 0;
    uint32_t Release() override = 0;

    // A new path with the same commands, hash and data flag; the two change
    // independently from then on. Null when memory runs out.
    virtual Path* Clone() = 0;

    virtual void MoveTo(Vec2 point) = 0;
    virtual void LineTo(Vec2 point) = 0;
    virtual void CubicTo(Vec2 control1, Vec2 control2, Vec2 end) = 0;
    // Appends the equivalent cubic; nothing when the path has no point yet.
    virtual void QuadTo(Vec2 control, Vec2 end) = 0;
    // A line toward `point1` ending in an arc of `radius` tangent to the lines
    // current point -> point1 and point1 -> point2. Degenerate input (points
    // that coincide or lie on one line, a radius below 0.01) gives the line to
    // `point1` alone; so does a NaN radius. Nothing when the path has no
    // point yet.
    virtual void ArcTo(Vec2 point1, Vec2 point2, float radius) = 0;
    // A circular arc of cubics from `startAngle` to `endAngle`, sweeping toward
    // decreasing angles when `anticlockwise` is true, increasing ones
    // otherwise. Starts with a MoveTo on an empty path, else with a LineTo to
    // the arc's start. A sweep of a full turn or more draws the full circle.
    // A negative or non-finite radius, or a non-finite angle, appends nothing
    // (logged).
    virtual void Arc(Vec2 center, float radius, float startAngle, float endAngle, bool anticlockwise) = 0;
    // Appends a closed ellipse of four cubics, starting at its leftmost point.
    virtual void Ellipse(Vec2 center, Vec2 radii) = 0;
    virtual void Close() = 0;
    // Offset and transform every point (x' = m0 x + m1 y + m3,
    // y' = m4 x + m5 y + m7, no perspective division). The current point stays
    // where it was.
    virtual void Translate(Vec2 offset) = 0;
    virtual void Transform(const Matrix4& matrix) = 0;
    // Appends a closed rectangle; Z is ignored.
    virtual void Rect(const mirzel::Rect& rect) = 0;

    // The last point appended; (FLT_MAX, FLT_MAX) before the first.
    virtual Vec2 GetCurrentPoint() = 0;
    // Points appended: one per MoveTo and LineTo, three per curve.
    virtual uint32_t GetPointCount() = 0;
    // Z is 0; all zero while the path holds fewer than two points.
    virtual mirzel::Rect GetBounds() = 0;
    // Always true.
    virtual bool IsValid() = 0;
    // True when both paths hold the same commands with equal coordinates
    // (-0.0 equals 0.0, NaN equals nothing). Null or empty paths hold none.
    virtual bool IsEqual(const Path* other) = 0;
    // Stable across runs and platforms; 0 for a path without commands. Cached
    // until the next change.
    virtual uint64_t GetHash() = 0;
    // Null when memory runs out. The caller frees it with Destroy.
    virtual PathCommandIterator* CreateIterator() = 0;
    // 1 marks geometry made only of single-segment contours, which strokes
    // faster; only data the path creates from now on takes the flag.
    virtual void SetDataFlag(uint8_t flag) = 0;

protected:
    Path();
    Path(const Path&);
    Path& operator=(const Path&);
    ~Path() override;
};

} // namespace mirzel
