/*
 * Keeps the recording state that draws depend on: the current transform and the last one written
 * to the stream, the clip stack with its scissor rectangle, and a stack of saved states. Changes
 * are recorded lazily. Transform and clip calls only set flags and push ClipEntry records, and
 * FlushPendingState and RecordTransformIfChanged write a reset, scissors, clip commands and then
 * the transform just before a draw. Axis-aligned rect clips fold into the scissor where they can;
 * other shapes become entries that carry their own transform. Save returns a 1-based depth that
 * Restore or RestoreTo pops back to, and the restore decides how much of the clip state already in
 * the stream can be kept.
 */
#include "recording/CommandBufferImpl.h"

#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "math/Rect.h"
#include "math/RectTransform.h"
#include "math/Tolerances.h"
#include "recording/ClipGeometry.h"

#include <cmath>
#include <cstring>

// Transforms, clips, the scissor, the pending-state flush and Save/Restore.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

bool MatricesNearlyEqual(const Matrix4& a, const Matrix4& b)
{
    for (int i = 0; i < 16; ++i) {
        // The negated test also treats a NaN difference as unequal.
        if (!(std::fabs(a.M[i] - b.M[i]) <= ZeroTolerance))
            return false;
    }
    return true;
}

} // namespace

void CommandBufferImpl::ResetRecordingState(const Matrix4* initialTransform)
{
    // A null initial transform gives the default Matrix4.
    m_Transform = initialTransform ? *initialTransform : Matrix4{};
    Matrix4 none;
    for (float& element : none.M)
        element = 0.0f;
    // The all-zero last transform differs from any real one, so the first
    // draw records its transform.
    SetLastRecordedTransform(none);
    m_TransformChanged = 1;
    m_ForceTransformRecord = 0;
    m_Clip.Reset();
    m_OwnClips.Clear();
    m_UsesStencil = 0;
    m_UsesClipMask = 0;
    m_SavedDepth = 0;
}

// --- Transforms ---

void CommandBufferImpl::SetTransform(const Matrix4& matrix)
{
    m_Transform = matrix;
    m_TransformChanged = 1;
}

void CommandBufferImpl::Translate(float x, float y)
{
    // Translation sits in M[3] and M[7], the last entry of the first two rows.
    Matrix4 translation;
    translation.M[3] = x;
    translation.M[7] = y;
    MultiplyMatrix4x4(m_Transform, m_Transform, translation);
    m_TransformChanged = 1;
}

void CommandBufferImpl::Scale(float x, float y)
{
    // Scaling columns 0 and 1 in place has the same effect as multiplying on the right by a
    // diagonal scale matrix, without a full multiply.
    for (int row = 0; row < 4; ++row) {
        m_Transform.M[row * 4 + 0] *= x;
        m_Transform.M[row * 4 + 1] *= y;
    }
    m_TransformChanged = 1;
}

void CommandBufferImpl::Rotate(float radians)
{
    Matrix4 rotation;
    rotation.M[0] = std::cos(radians);
    rotation.M[1] = -std::sin(radians);
    rotation.M[4] = std::sin(radians);
    rotation.M[5] = std::cos(radians);
    MultiplyMatrix4x4(m_Transform, m_Transform, rotation);
    m_TransformChanged = 1;
}

void CommandBufferImpl::Skew(float x, float y)
{
    Matrix4 skew;
    // Skew angles go through tan: the x angle fills M[1] and the y angle fills M[4].
    skew.M[1] = std::tan(x);
    skew.M[4] = std::tan(y);
    MultiplyMatrix4x4(m_Transform, m_Transform, skew);
    m_TransformChanged = 1;
}

void CommandBufferImpl::Transform(const Matrix4& matrix)
{
    MultiplyMatrix4x4(m_Transform, m_Transform, matrix);
    m_TransformChanged = 1;
}

void CommandBufferImpl::FlattenTransform()
{
    // Clears the entries at 2, 6, 8 and 14 and sets M[10] to 1; all other entries are kept.
    m_Transform.M[2] = 0.0f;
    m_Transform.M[6] = 0.0f;
    m_Transform.M[8] = 0.0f;
    m_Transform.M[14] = 0.0f;
    m_Transform.M[10] = 1.0f;
    m_TransformChanged = 1;
}

void CommandBufferImpl::GetTransform(Matrix4& out)
{
    out = m_Transform;
}

bool CommandBufferImpl::TransformRecordPending() const
{
    // A forced record is written even when the transform matches the last one.
    return m_ForceTransformRecord || (m_TransformChanged && !MatricesNearlyEqual(m_Transform, m_LastRecordedTransform));
}

void CommandBufferImpl::WriteTransform(const Matrix4& matrix)
{
    SetTransformCommand record;
    std::memcpy(record.Matrix.Elements, matrix.M, sizeof(record.Matrix.Elements));
    Append(record);
}

void CommandBufferImpl::SetLastRecordedTransform(const Matrix4& matrix)
{
    m_LastRecordedTransform = matrix;
    const float* m = matrix.M;
    m_HairlineScaleX = 1.0f;
    m_HairlineScaleY = 1.0f;
    // The hairline scales are the lengths of the x and y parts of the first two columns, taken
    // only when M[15] is about 1; otherwise both stay 1. A scale of 2 by 3 gives 2 and 3.
    if (std::fabs(m[15] - 1.0f) <= ZeroTolerance) {
        m_HairlineScaleX = std::sqrt(m[0] * m[0] + m[4] * m[4]);
        m_HairlineScaleY = std::sqrt(m[1] * m[1] + m[5] * m[5]);
    }
}

void CommandBufferImpl::RecordTransformIfChanged()
{
    if (!TransformRecordPending()) {
        // Changed back to what was recorded: later draws need not compare
        // again. Every change of either transform sets the flag anew.
        m_TransformChanged = 0;
        return;
    }
    WriteTransform(m_Transform);
    SetLastRecordedTransform(m_Transform);
    m_TransformChanged = 0;
    m_ForceTransformRecord = 0;
}

void CommandBufferImpl::PrepareDraw(bool ownClipping)
{
    // Flushing clip entries may write their own transforms and set m_TransformChanged, so the
    // current transform must be recorded after them.
    FlushPendingState(ownClipping);
    RecordTransformIfChanged();
}

// --- Clips ---

void CommandBufferImpl::MarkClipUsed()
{
    const bool antialiased = GetLibrarySettings().EnableAAClipping;
    // The setting picks exactly one of the clip mask and the stencil and clears the other.
    m_UsesClipMask = antialiased ? 1 : 0;
    m_UsesStencil = antialiased ? 0 : 1;
}

void CommandBufferImpl::ResetClip()
{
    m_Clip.Entries.Clear();
    m_Clip.FlushedCount = 0;
    m_Clip.Pending = 1;
    m_Clip.ResetPending = 1;
    m_Clip.Scissor = DefaultScissor;
    m_Clip.ScissorChanged = 1;
    m_Clip.ScissorFlags = DefaultScissorFlags;
    m_Clip.ClipBounds = Rect{};
}

void CommandBufferImpl::UniteClipBounds(const Rect& bounds)
{
    // Rects with near-zero area, such as a zero-width one, would add nothing and are skipped.
    if (std::fabs(bounds.Width * bounds.Height) > GeometryTolerance)
        UnionRect(m_Clip.ClipBounds, bounds);
}

void CommandBufferImpl::PushClipEntry(const ClipEntry& entry)
{
    // If the push fails, the entry is lost and no flag changes.
    if (!m_Clip.Entries.PushBack(entry)) {
        LibraryLogger::LogError("Unable to push a clip: out of memory!");
        return;
    }
    m_Clip.Pending = 1;
    m_Overwrite = 0;
    m_SimpleSublayer = 0;
}

void CommandBufferImpl::ScissorToClip(int32_t clipValue)
{
    // For any clipValue other than 2, a live scissor is turned into a rect entry so it stays in
    // force under the new clip. Its bounds are already transformed, hence the default transform.
    // Its ClipValue is 0 when no entries exist yet, else 2. The scissor then goes back to default
    // so it is not applied twice.
    if (clipValue != 2 && !IsDefaultScissor(m_Clip.Scissor)) {
        ClipRectCommand record;
        record.Rect = ToRecorded(m_Clip.Scissor);
        record.ClipValue = m_Clip.Entries.Empty() ? 0 : 2;
        record.EdgeFlags = m_Clip.ScissorFlags;
        ClipEntry entry;
        entry.AssignShape(ClipKind::Rect, record);
        entry.Transform = Matrix4{};
        PushClipEntry(entry);
        m_Clip.Scissor = DefaultScissor;
        m_Clip.ScissorChanged = 1;
    }
    MarkClipUsed();
    m_Overwrite = 0;
}

void CommandBufferImpl::BeginClip(const Rect& localBounds, int32_t clipValue)
{
    // Bounds are moved to output space before being merged into ClipBounds; clipValue 0 clears
    // everything first.
    const Rect bounds = TransformRectBounds(localBounds, m_Transform);
    if (clipValue == 0)
        ResetClip();
    UniteClipBounds(bounds);
    ScissorToClip(clipValue);
}

void CommandBufferImpl::ClipRect(const Rect& rect, int32_t clipValue, int32_t edgeFlags)
{
    const bool axisAligned = IsScaleTranslate(m_Transform);
    const Rect bounds = TransformRectBounds(rect, m_Transform);
    bool useScissor;
    // With clipValue 2, a rect that covers ClipBounds widened by one unit on each side cannot cut
    // anything, so the function returns without recording. Otherwise only axis-aligned rects use
    // the scissor.
    if (clipValue == 2) {
        if (IsRectEmpty(m_Clip.ClipBounds)) {
            useScissor = axisAligned;
        } else {
            const Rect& clip = m_Clip.ClipBounds;
            const Rect widened{clip.X - 1.0f, clip.Y - 1.0f, clip.Z, clip.Width + 2.0f, clip.Height + 2.0f};
            if (!axisAligned) {
                if (IsRectInsideConvexQuad(TransformedQuad(rect, m_Transform), widened))
                    return;
                useScissor = false;
            } else {
                if (!IsRectEmpty(bounds) && RectContains(bounds, widened))
                    return;
                useScissor = true;
            }
        }
    } else {
        // For other values, only 0 with an axis-aligned transform uses the scissor; every other
        // case becomes an entry.
        useScissor = clipValue == 0 && axisAligned;
    }

    if (clipValue == 0)
        ResetClip();
    UniteClipBounds(bounds);

    if (useScissor) {
        // The first scissor, or the first after a reset, replaces the old one; later ones
        // intersect with it.
        if (IsDefaultScissor(m_Clip.Scissor) || clipValue == 0) {
            m_Clip.Scissor = bounds;
            m_Clip.ScissorFlags = edgeFlags;
        } else {
            const Rect old = m_Clip.Scissor;
            const Rect intersection = IntersectRect(old, bounds);
            // When only the new rect carries edge flags, the flags are rebuilt from the old edges
            // that the intersection still touches: Y+Height adds 4, Y adds 8, X adds 16 and
            // X+Width adds 32. For example, old X 0..100 and new 50..150 with the same Y give
            // 4+8+32 = 44.
            if (m_Clip.ScissorFlags == DefaultScissorFlags && edgeFlags != DefaultScissorFlags) {
                int32_t flags = 0;
                if (Near(intersection.Y + intersection.Height, old.Y + old.Height))
                    flags += 4;
                if (Near(intersection.Y, old.Y))
                    flags += 8;
                if (Near(intersection.X, old.X))
                    flags += 16;
                if (Near(intersection.X + intersection.Width, old.X + old.Width))
                    flags += 32;
                m_Clip.ScissorFlags = flags;
            } else {
                m_Clip.ScissorFlags = edgeFlags;
            }
            m_Clip.Scissor = intersection;
        }
        m_Clip.ScissorChanged = 1;
    } else {
        // The scissor is moved into an entry first, so this rect's entry follows it on the stack.
        ScissorToClip(clipValue);
        ClipRectCommand record;
        record.Rect = ToRecorded(rect);
        record.ClipValue = clipValue;
        record.EdgeFlags = edgeFlags;
        ClipEntry entry;
        entry.AssignShape(ClipKind::Rect, record);
        entry.Transform = m_Transform;
        PushClipEntry(entry);
    }
    m_Clip.Pending = 1;
    m_Overwrite = 0;
    m_SimpleSublayer = 0;
}

void CommandBufferImpl::ClipQuad(const Quad& quad, int32_t clipValue, int32_t edgeFlags)
{
    // Each shape hands its local bounds to BeginClip, which transforms them; the entry keeps the
    // current transform for the flush.
    BeginClip(QuadBounds(quad), clipValue);
    ClipQuadCommand record;
    for (int i = 0; i < 4; ++i)
        record.Points[i] = RecordedPoint{quad.Points[i].X, quad.Points[i].Y, quad.Points[i].Z};
    record.ClipValue = clipValue;
    record.EdgeFlags = edgeFlags;
    ClipEntry entry;
    entry.AssignShape(ClipKind::Quad, record);
    entry.Transform = m_Transform;
    PushClipEntry(entry);
}

void CommandBufferImpl::ClipRoundedRect(const Rect& rect, const CornerRadii& radii, int32_t clipValue)
{
    BeginClip(rect, clipValue);
    ClipRoundedRectCommand record;
    record.Rect = ToRecorded(rect);
    record.Radii = RecordedCornerRadii{radii.TopLeft, radii.TopRight, radii.BottomRight, radii.BottomLeft};
    record.ClipValue = clipValue;
    ClipEntry entry;
    entry.AssignShape(ClipKind::RoundedRect, record);
    entry.Transform = m_Transform;
    PushClipEntry(entry);
}

void CommandBufferImpl::ClipCircle(const Circle& circle, int32_t clipValue)
{
    // This is the circle's bounding square: centre (10, 20) with radius 5 gives a 10 by 10 rect at
    // (5, 15).
    const Rect bounds{circle.CenterX - circle.Radius, circle.CenterY - circle.Radius, 0.0f, 2.0f * circle.Radius,
                      2.0f * circle.Radius};
    BeginClip(bounds, clipValue);
    ClipCircleCommand record;
    record.Circle = RecordedCircle{circle.CenterX, circle.CenterY, circle.Z, circle.Radius};
    record.ClipValue = clipValue;
    ClipEntry entry;
    entry.AssignShape(ClipKind::Circle, record);
    entry.Transform = m_Transform;
    PushClipEntry(entry);
}

void CommandBufferImpl::ClipImage(Image image, const Rect& region, const Rect& target, int32_t clipValue)
{
    // Only the target rect bounds the clip; region selects the part of the image to use.
    BeginClip(target, clipValue);
    ClipImageCommand record;
    record.ImageId = static_cast<int32_t>(image.Id);
    record.ImageRegion = ToRecorded(region);
    record.Target = ToRecorded(target);
    record.ClipValue = clipValue;
    ClipEntry entry;
    entry.AssignShape(ClipKind::Image, record);
    entry.Transform = m_Transform;
    PushClipEntry(entry);
}

void CommandBufferImpl::ClipImageEx(Image image, const Rect& region, const Rect& target, Vec2 repeatOrigin,
                                    Vec2 repeatScale, int32_t clipValue)
{
    BeginClip(target, clipValue);
    ClipImageExCommand record;
    record.ImageId = static_cast<int32_t>(image.Id);
    record.ImageRegion = ToRecorded(region);
    record.Target = ToRecorded(target);
    record.RepeatOrigin = RecordedFloat2{repeatOrigin.X, repeatOrigin.Y};
    record.RepeatScale = RecordedFloat2{repeatScale.X, repeatScale.Y};
    record.ClipValue = clipValue;
    ClipEntry entry;
    entry.AssignShape(ClipKind::ImageEx, record);
    entry.Transform = m_Transform;
    PushClipEntry(entry);
}

// --- The pending-state flush ---

bool CommandBufferImpl::FlushOwnClipping()
{
    // Own clips carry the scale and translation only.
    if (!IsScaleTranslate(m_Transform))
        return false;
    // Tries to express the unflushed clips as one rect plus the transform's scale and translation,
    // attached to the next draw instead of clip commands. It starts from the default scissor with
    // OwnClipFromEntries flags.
    Rect clip = DefaultScissor;
    int32_t flags = OwnClipFromEntries;
    if (m_Clip.ScissorChanged) {
        // A scissor inside the last one written can be applied by the own clip alone; otherwise it
        // is written to the stream now.
        if (RectContains(m_Clip.LastEmittedScissor, m_Clip.Scissor)) {
            clip = m_Clip.Scissor;
            flags = m_Clip.ScissorFlags;
        } else {
            ClipRectWithScissorsCommand record;
            record.Scissor = ToRecorded(m_Clip.Scissor);
            record.EdgeFlags = m_Clip.ScissorFlags;
            Append(record);
            m_DuplicateCheck = 0;
            if (!IsDefaultScissor(m_Clip.Scissor)) {
                m_Overwrite = 0;
                m_SimpleSublayer = 0;
            }
            m_Clip.LastEmittedScissor = m_Clip.Scissor;
            m_Clip.ScissorChanged = 0;
        }
    }
    uint64_t index = m_Clip.FlushedCount;
    // Only rect entries with value 2 and the current transform can be folded in. The first other
    // entry stops the loop and the attempt fails, leaving the caller to write the entries. A
    // scissor written above stays written.
    for (; index < m_Clip.Entries.Size(); ++index) {
        const ClipEntry& entry = m_Clip.Entries[static_cast<uint32_t>(index)];
        if (entry.Kind != ClipKind::Rect)
            break;
        const ClipRectCommand& record = entry.As<ClipRectCommand>();
        if (record.ClipValue != 2 || !MatricesNearlyEqual(entry.Transform, m_Transform))
            break;
        clip = IntersectRect(clip, TransformRectBounds(FromRecorded(record.Rect), entry.Transform));
    }
    if (index != m_Clip.Entries.Size())
        return false;
    OwnClipEntry own;
    // RecordIndex points at the draw about to be appended, one past the transform record that
    // RecordTransformIfChanged writes first when one is pending.
    own.RecordIndex = static_cast<uint32_t>(m_Stream.RecordCount() + (TransformRecordPending() ? 1 : 0));
    own.EdgeFlags = flags;
    own.Rect = ToRecorded(clip);
    // Translation comes from M[3], M[7] and M[11]; scale comes from the diagonal.
    own.Translation[0] = m_Transform.M[3];
    own.Translation[1] = m_Transform.M[7];
    own.Translation[2] = m_Transform.M[11];
    own.Scale[0] = m_Transform.M[0];
    own.Scale[1] = m_Transform.M[5];
    own.Scale[2] = m_Transform.M[10];
    if (!m_OwnClips.PushBack(own)) {
        LibraryLogger::LogError("Unable to record own clipping: out of memory!");
        return false;
    }
    // Success leaves Pending set and FlushedCount unchanged, so each later draw repeats the
    // attempt.
    return true;
}

void CommandBufferImpl::FlushPendingState(bool ownClipping)
{
    if (!m_Clip.Pending)
        return;
    if (m_Clip.ResetPending) {
        Append(ResetClipCommand{});
        m_Clip.ResetPending = 0;
    }
    // Own clipping is tried only after any reset is written, since the reset applies either way.
    if (ownClipping && FlushOwnClipping())
        return;

    if (m_Clip.Entries.Size() > m_Clip.FlushedCount) {
        ClipRectWithScissorsCommand scissor;
        // A changed scissor that contains every clip's bounds is written before the entries.
        // Otherwise the default scissor goes first and ScissorChanged stays set, so the real
        // scissor is written after the entries below.
        if (m_Clip.ScissorChanged && !IsRectEmpty(m_Clip.ClipBounds) &&
            RectContains(m_Clip.Scissor, m_Clip.ClipBounds)) {
            scissor.Scissor = ToRecorded(m_Clip.Scissor);
            scissor.EdgeFlags = m_Clip.ScissorFlags;
            m_Clip.ScissorChanged = 0;
            if (!IsDefaultScissor(m_Clip.Scissor)) {
                m_Overwrite = 0;
                m_SimpleSublayer = 0;
            }
        } else {
            scissor.Scissor = ToRecorded(DefaultScissor);
            scissor.EdgeFlags = 0;
            m_Clip.ScissorChanged = 1;
        }
        Append(scissor);
        m_DuplicateCheck = 0;
        m_Clip.LastEmittedScissor = DefaultScissor;

        for (uint64_t index = m_Clip.FlushedCount; index < m_Clip.Entries.Size(); ++index) {
            const ClipEntry& entry = m_Clip.Entries[static_cast<uint32_t>(index)];
            RecordedCommandType type;
            if (!ClipKindRecordType(entry.Kind, type)) {
                LibraryLogger::LogAssert("Unknown clip entry kind!");
                return;
            }
            // Each entry is written under its own transform. m_TransformChanged is then set so the
            // next draw compares and rewrites the current transform.
            if (!MatricesNearlyEqual(m_LastRecordedTransform, entry.Transform)) {
                WriteTransform(entry.Transform);
                SetLastRecordedTransform(entry.Transform);
                m_TransformChanged = 1;
            }
            const uint32_t size = RecordedCommandSize(type);
            uint8_t* destination = m_Stream.Reserve(size);
            // If the stream cannot grow, the flush returns with Pending and FlushedCount
            // unchanged.
            if (!destination)
                return;
            // The entry's stored record bytes are copied as they are, sized by their command type.
            std::memcpy(destination, entry.Record, size);
            m_Stream.CountRecord();
            ++m_CommandCount;
        }
        // All entries are now marked written, so later flushes write only newer ones.
        m_Clip.FlushedCount = m_Clip.Entries.Size();
        m_DuplicateCheck = 0;
        m_Overwrite = 0;
        m_SimpleSublayer = 0;
    }

    if (m_Clip.ScissorChanged) {
        ClipRectWithScissorsCommand scissor;
        scissor.Scissor = ToRecorded(m_Clip.Scissor);
        scissor.EdgeFlags = m_Clip.ScissorFlags;
        Append(scissor);
        m_DuplicateCheck = 0;
        m_Clip.LastEmittedScissor = m_Clip.Scissor;
        if (!IsDefaultScissor(m_Clip.Scissor)) {
            m_Overwrite = 0;
            m_SimpleSublayer = 0;
        }
        m_Clip.ScissorChanged = 0;
    }
    m_Clip.Pending = 0;
}

// --- Save and restore ---

uint32_t CommandBufferImpl::Save(int32_t flags)
{
    // Slots are created only when the depth reaches the stack size; deeper slots left behind by a
    // restore are reused.
    if (m_SavedDepth == m_SavedStates.Size()) {
        CommandBufferState* slot = m_SavedStates.EmplaceBackSlot();
        if (!slot) {
            // 0 names no state, so a Restore of it changes nothing.
            LibraryLogger::LogError("Unable to save the command buffer's state: out of memory!");
            return 0;
        }
        // Placement-constructs the state in the raw slot.
        new (slot) CommandBufferState();
    }
    CommandBufferState& state = m_SavedStates[m_SavedDepth];
    state.HasClip = (flags & SaveClip) ? 1 : 0;
    state.HasTransform = (flags & SaveTransform) ? 1 : 0;
    // Parts that are not saved are reset, and RestoreTo skips them through HasClip and
    // HasTransform.
    if (state.HasClip)
        state.Clip.CopyFrom(m_Clip);
    else
        state.Clip.Reset();
    state.Transform = state.HasTransform ? m_Transform : Matrix4{};
    // The stored draw count lets RestoreTo tell whether draws happened since this save.
    state.DrawCount = m_DrawCount;
    // Returns the new depth, so the first Save gives 1.
    return ++m_SavedDepth;
}

void CommandBufferImpl::Restore(uint32_t id)
{
    if (m_SavedDepth == 0) {
        LibraryLogger::LogWarning("Called Restore on a command buffer which doesn't have any states to restore!");
        return;
    }
    // 0 is no id Save gives (a failed Save answers it): nothing to restore.
    if (id == 0) {
        LibraryLogger::LogAssert("Called RestoreTo on a command buffer that hasn't enough Save commands");
        return;
    }
    // A mismatched id is logged, but the top state is still restored.
    if (id != m_SavedDepth)
        LibraryLogger::LogAssert("Trying to restore the last saved state, but the id of the state doesn't match.");
    RestoreTo(m_SavedDepth);
}

void CommandBufferImpl::RestoreTo(uint32_t id)
{
    // Ids are 1-based: 0 names no state.
    if (id == 0 || id > m_SavedDepth) {
        LibraryLogger::LogAssert("Called RestoreTo on a command buffer that hasn't enough Save commands");
        return;
    }
    // States above id are dropped too: restoring 1 at depth 3 returns to depth 0.
    m_SavedDepth = id - 1;
    const CommandBufferState& state = m_SavedStates[m_SavedDepth];
    if (state.HasClip) {
        const ClipState& saved = state.Clip;
        // The current clip is compared with the saved one to learn how much of what is already in
        // the stream can stay.
        const bool scissorChanged = m_Clip.ScissorChanged || !NearlyEqualRect(m_Clip.Scissor, saved.Scissor);
        bool entriesMatch = m_Clip.Entries.Size() == saved.Entries.Size();
        for (uint32_t i = 0; entriesMatch && i < saved.Entries.Size(); ++i)
            entriesMatch = ClipEntriesEqual(m_Clip.Entries[i], saved.Entries[i]);
        // Written entries are kept only when the stacks are equal and every saved entry was
        // already written. Otherwise FlushedCount drops to 0 and all entries are written again
        // after a reset. Example: save with 2 entries written, push a third, then restore; the
        // sizes differ, so a reset and both entries follow.
        const uint64_t keptEmitted =
            entriesMatch && m_Clip.FlushedCount == saved.Entries.Size() ? m_Clip.FlushedCount : 0;
        const bool resetPending = m_Clip.ResetPending || (!entriesMatch && keptEmitted == 0);
        const Rect lastEmitted = m_Clip.LastEmittedScissor;
        m_Clip.CopyFrom(saved);
        m_Clip.ScissorChanged = scissorChanged ? 1 : 0;
        m_Clip.FlushedCount = keptEmitted;
        m_Clip.ResetPending = resetPending ? 1 : 0;
        // Draws made since the save may have run under other clips, so the saved clip must be
        // flushed again.
        m_Clip.Pending = (saved.Pending || m_DrawCount != state.DrawCount) ? 1 : 0;
        // The stream's last scissor is the one actually written, not the one that was saved.
        m_Clip.LastEmittedScissor = lastEmitted;
    }
    if (state.HasTransform) {
        m_Transform = state.Transform;
        m_TransformChanged = 1;
    }
}

uint32_t CommandBufferImpl::ReplaceTransformForScale(const Matrix4& matrix)
{
    // Saves the transform only. On failure the current transform is left as it is and 0 is
    // returned.
    const uint32_t id = Save(SaveTransform);
    if (id == 0)
        return 0;
    m_Transform = matrix;
    m_TransformChanged = 1;
    return id;
}

void CommandBufferImpl::RestoreScaleState(uint32_t saveId)
{
    // A saveId of 0 means nothing was saved. RestoreTo also drops any state saved after saveId.
    if (saveId != 0)
        RestoreTo(saveId);
}

void CommandBufferImpl::MarkScaled()
{
    // Walks the m_Parent chain and flags this buffer and every ancestor.
    for (CommandBufferImpl* buffer = this; buffer; buffer = buffer->m_Parent)
        buffer->m_Scaled = 1;
}

} // namespace mirzel
