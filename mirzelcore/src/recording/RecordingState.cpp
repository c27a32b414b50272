/*
 * Compares, copies and resets the clip state that a command buffer records lazily.
 * ClipEntriesEqual checks the cheap header fields first, then the shape through the
 * anonymous-namespace helpers, then the transform. ClipKindRecordType maps a clip kind to the
 * record type it is written as. ClipState::CopyFrom and Reset keep the existing entry storage,
 * while CommandBufferState::MoveConstruct takes the storage over from another state.
 */
#include "recording/RecordingState.h"

#include "logging/LibraryLogger.h"
#include "math/Tolerances.h"

#include <cmath>

namespace mirzel {
namespace {

bool NearRect(const RecordedRect& a, const RecordedRect& b)
{
    // Applies the tolerant Near to every rectangle component; SameRect below is its exact
    // counterpart.
    return Near(a.X, b.X) && Near(a.Y, b.Y) && Near(a.Z, b.Z) && Near(a.Width, b.Width) && Near(a.Height, b.Height);
}

bool SameRect(const RecordedRect& a, const RecordedRect& b)
{
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.Width == b.Width && a.Height == b.Height;
}

bool NearRadii(const RecordedCornerRadii& a, const RecordedCornerRadii& b)
{
    return Near(a.TopLeft, b.TopLeft) && Near(a.TopRight, b.TopRight) && Near(a.BottomRight, b.BottomRight) &&
           Near(a.BottomLeft, b.BottomLeft);
}

bool NearPair(const RecordedFloat2& a, const RecordedFloat2& b)
{
    return Near(a.X, b.X) && Near(a.Y, b.Y);
}

bool TransformsEqual(const Matrix4& a, const Matrix4& b)
{
    // Checks all 16 elements. The test is written as a negated <= so that a NaN difference counts
    // as unequal.
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(a.M[i] - b.M[i]) <= ZeroTolerance))
            return false;
    }
    return true;
}

// Reads both records as the type named by a's kind, so b must have the same kind; ClipEntriesEqual
// checks that first.
bool ShapesEqual(const ClipEntry& a, const ClipEntry& b)
{
    switch (a.Kind) {
    case ClipKind::Rect: {
        const auto& x = a.As<ClipRectCommand>();
        const auto& y = b.As<ClipRectCommand>();
        // Rectangles and circles compare exactly, while rounded-rect radii, image regions and quad
        // points allow the Near tolerance.
        return SameRect(x.Rect, y.Rect) && x.ClipValue == y.ClipValue && x.EdgeFlags == y.EdgeFlags;
    }
    case ClipKind::RoundedRect: {
        const auto& x = a.As<ClipRoundedRectCommand>();
        const auto& y = b.As<ClipRoundedRectCommand>();
        return SameRect(x.Rect, y.Rect) && NearRadii(x.Radii, y.Radii) && x.ClipValue == y.ClipValue;
    }
    case ClipKind::Circle: {
        const auto& x = a.As<ClipCircleCommand>();
        const auto& y = b.As<ClipCircleCommand>();
        return x.Circle.CenterX == y.Circle.CenterX && x.Circle.CenterY == y.Circle.CenterY &&
               x.Circle.Z == y.Circle.Z && x.Circle.Radius == y.Circle.Radius && x.ClipValue == y.ClipValue;
    }
    case ClipKind::Image: {
        const auto& x = a.As<ClipImageCommand>();
        const auto& y = b.As<ClipImageCommand>();
        return x.ImageId == y.ImageId && NearRect(x.ImageRegion, y.ImageRegion) && NearRect(x.Target, y.Target) &&
               x.ClipValue == y.ClipValue;
    }
    case ClipKind::ImageEx: {
        const auto& x = a.As<ClipImageExCommand>();
        const auto& y = b.As<ClipImageExCommand>();
        return x.ImageId == y.ImageId && NearRect(x.ImageRegion, y.ImageRegion) && NearRect(x.Target, y.Target) &&
               NearPair(x.RepeatOrigin, y.RepeatOrigin) && NearPair(x.RepeatScale, y.RepeatScale) &&
               x.ClipValue == y.ClipValue;
    }
    case ClipKind::Path: {
        const auto& x = a.As<ClipPathCommand>();
        const auto& y = b.As<ClipPathCommand>();
        return x.PathIndex == y.PathIndex && x.ClipValue == y.ClipValue && x.EdgeFlags == y.EdgeFlags &&
               NearPair(x.TessellationScale, y.TessellationScale);
    }
    case ClipKind::Quad: {
        const auto& x = a.As<ClipQuadCommand>();
        const auto& y = b.As<ClipQuadCommand>();
        for (int i = 0; i < 4; ++i) {
            // Each of the four points compares X, Y and Z separately, and the first mismatch ends
            // the loop.
            if (!Near(x.Points[i].X, y.Points[i].X) || !Near(x.Points[i].Y, y.Points[i].Y) ||
                !Near(x.Points[i].Z, y.Points[i].Z))
                return false;
        }
        return x.ClipValue == y.ClipValue && x.EdgeFlags == y.EdgeFlags;
    }
    // An Empty entry carries no shape, so two of them match on kind alone.
    case ClipKind::Empty:
        return true;
    }
    // Reached only for a kind value outside the enumerators, which never counts as equal.
    return false;
}

} // namespace

bool ClipKindRecordType(ClipKind kind, RecordedCommandType& type)
{
    switch (kind) {
    case ClipKind::Rect:
        type = RecordedCommandType::ClipRectCommand;
        return true;
    case ClipKind::RoundedRect:
        type = RecordedCommandType::ClipRoundedRectCommand;
        return true;
    case ClipKind::Circle:
        type = RecordedCommandType::ClipCircleCommand;
        return true;
    case ClipKind::Image:
        type = RecordedCommandType::ClipImageCommand;
        return true;
    case ClipKind::Path:
        type = RecordedCommandType::ClipPathCommand;
        return true;
    case ClipKind::Quad:
        type = RecordedCommandType::ClipQuadCommand;
        return true;
    case ClipKind::ImageEx:
        type = RecordedCommandType::ClipImageExCommand;
        return true;
    // Empty is written as no record. It, like any unlisted value, leaves type untouched and
    // returns false.
    case ClipKind::Empty:
        break;
    }
    return false;
}

bool ClipEntriesEqual(const ClipEntry& a, const ClipEntry& b)
{
    // Record[0] is the type byte. Kind is tested before ShapesEqual, whose casts rely on both
    // kinds matching; the transform comes last.
    return a.Kind == b.Kind && a.Record[0] == b.Record[0] && ShapesEqual(a, b) &&
           TransformsEqual(a.Transform, b.Transform);
}

bool IsDefaultScissor(const Rect& scissor)
{
    // Compares each component with Near, so a scissor that differs from DefaultScissor by less
    // than the tolerance still counts as the default.
    return Near(scissor.X, DefaultScissor.X) && Near(scissor.Y, DefaultScissor.Y) &&
           Near(scissor.Z, DefaultScissor.Z) && Near(scissor.Width, DefaultScissor.Width) &&
           Near(scissor.Height, DefaultScissor.Height);
}

bool ClipState::CopyFrom(const ClipState& other)
{
    bool copied = true;
    // A self-copy skips the entry copy, which would otherwise clear the very entries it reads.
    if (this != &other) {
        Entries.Clear();
        // The full size is reserved first, so an allocation failure is caught before any entry is
        // pushed; in that case the entries stay cleared and false is returned.
        if (Entries.Reserve(other.Entries.Size())) {
            for (const ClipEntry& entry : other.Entries)
                Entries.PushBack(entry);
        } else {
            Logging::LibraryLogger::LogError("Unable to copy the clip state: out of memory!");
            copied = false;
        }
    }
    // The scalar fields are copied even when the entries could not be.
    FlushedCount = other.FlushedCount;
    Pending = other.Pending;
    ResetPending = other.ResetPending;
    ScissorChanged = other.ScissorChanged;
    ScissorFlags = other.ScissorFlags;
    Scissor = other.Scissor;
    LastEmittedScissor = other.LastEmittedScissor;
    ClipBounds = other.ClipBounds;
    return copied;
}

void ClipState::Reset()
{
    Entries.Clear();
    FlushedCount = 0;
    Pending = 0;
    ResetPending = 0;
    ScissorChanged = 0;
    ScissorFlags = DefaultScissorFlags;
    Scissor = DefaultScissor;
    LastEmittedScissor = DefaultScissor;
    // An empty Rect restarts the union of clip bounds.
    ClipBounds = Rect{};
}

void CommandBufferState::MoveConstruct(CommandBufferState& other)
{
    // The rvalue cast moves the entry list out of other. The remaining fields are copied, so other
    // keeps its own values for them.
    Clip.Entries = static_cast<ClipEntryList&&>(other.Clip.Entries);
    Clip.FlushedCount = other.Clip.FlushedCount;
    Clip.Pending = other.Clip.Pending;
    Clip.ResetPending = other.Clip.ResetPending;
    Clip.ScissorChanged = other.Clip.ScissorChanged;
    Clip.ScissorFlags = other.Clip.ScissorFlags;
    Clip.Scissor = other.Clip.Scissor;
    Clip.LastEmittedScissor = other.Clip.LastEmittedScissor;
    Clip.ClipBounds = other.Clip.ClipBounds;
    DrawCount = other.DrawCount;
    Transform = other.Transform;
    HasClip = other.HasClip;
    HasTransform = other.HasTransform;
}

} // namespace mirzel
