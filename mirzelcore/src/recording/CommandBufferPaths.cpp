/*
 * Records fill, stroke and path-clip commands that refer to shared path data by its index in
 * m_Paths. Before each one, ExtractPathScale splits the transform's 2D scale (times the content
 * scale when scale-aware) out into a tessellation scale. Through a saved state it then swaps in a
 * transform that holds only what is left, and RestoreScaleState undoes that swap once the record
 * is written. Fills and strokes flush pending clip state first and write the transform afterwards,
 * so the recorded transform is the reduced one. Path clips instead keep it in a clip entry for a
 * later flush.
 */
#include "recording/CommandBufferImpl.h"

#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "path/PathImpl.h"
#include "path/SharedPathData.h"

#include <algorithm>
#include <cmath>

// Paths and path clips, with the scale they are tessellated at.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// The stroke's scale for both axes: between the mean of the two scales and
// the smaller one, so that thin strokes under a squash stay visible.
float UniformStrokeScale(float scaleX, float scaleY)
{
    const float x = std::fabs(scaleX);
    const float y = std::fabs(scaleY);
    // This is the mean minus a quarter of the gap. For scales 2 and 3 it gives 2.5 - 0.25 = 2.25;
    // for equal scales it gives that scale back.
    return (x + y) / 2.0f - std::fabs(x - y) / 4.0f;
}

bool IsValidDashValue(float value)
{
    // Zero is accepted; NaN, infinities and negatives are not.
    return std::isfinite(value) && value >= 0.0f;
}

} // namespace

CommandBufferImpl::PathScale CommandBufferImpl::ExtractPathScale(bool stroke, const Paint* paint)
{
    PathScale scale;
    // Clips pass no paint, so their width is 0.
    scale.Width = paint ? paint->StrokeWidth : 0.0f;
    Affine2D affine;
    // If the transform is not 2D affine, or flattens an axis, the whole transform is kept and the
    // function returns with only Width filled in.
    if (!To2DAffine(m_Transform, affine))
        return scale;
    Decomposed2D parts = Decompose2D(affine);
    if (parts.ScaleX == 0.0f || parts.ScaleY == 0.0f)
        return scale;
    const float content = m_Settings.ScaleAware ? m_ContentScale : 1.0f;
    float scaleX = parts.ScaleX * content;
    float scaleY = parts.ScaleY * content;
    if (m_Settings.ScaleAware && (scaleX != 1.0f || scaleY != 1.0f))
        MarkScaled();
    // Strokes get one scale for both axes, so the tessellated width is the same along x and y.
    if (stroke) {
        const float uniform = UniformStrokeScale(scaleX, scaleY);
        if (uniform == 0.0f)
            return scale;
        scaleX = uniform;
        scaleY = uniform;
    }
    // The path's cached tessellations would be searched here for one that
    // fits (FindMatchingTessellationEntry); this build caches none, so the
    // extracted scale stands.
    scale.X = scaleX;
    scale.Y = scaleY;
    // The geometry is tessellated at the scale (content scale included), so
    // the transform keeps what is left of it: applied to the scaled path it
    // gives the image the original transform gives, as text does.
    parts.ScaleX /= scaleX;
    parts.ScaleY /= scaleY;
    scale.SaveId = ReplaceTransformForScale(Recompose2D(m_Transform, parts));
    if (scale.SaveId == 0) {
        // The transform stays whole, so the geometry must too.
        scale.X = 1.0f;
        scale.Y = 1.0f;
    }
    return scale;
}

bool CommandBufferImpl::AddPathReference(Path* path, uint64_t& index)
{
    // Reserving first means the PushBack after AcquireData cannot fail, so acquired data is never
    // left out of m_Paths. The returned index is the data's slot in m_Paths.
    if (!m_Paths.Reserve(1)) {
        LibraryLogger::LogError("Unable to record a path: out of memory!");
        return false;
    }
    SharedPathData* data = static_cast<PathImpl*>(path)->AcquireData();
    if (!data) {
        LibraryLogger::LogError("Unable to record a path: out of memory!");
        return false;
    }
    m_Paths.PushBack(data);
    index = m_Paths.Size() - 1;
    return true;
}

bool CommandBufferImpl::FillPath(Path* path, const Paint& paint)
{
    if (!path) {
        LibraryLogger::LogAssert("Cannot fill a null path!");
        // On every path out, the return value is only whether m_DuplicateCheck is set.
        return m_DuplicateCheck != 0;
    }
    // The order matters. Clip state is flushed first, then the scale is pulled out, then
    // RecordTransformIfChanged writes the reduced transform that matches TessellationScale.
    FlushPendingState(false);
    const PathScale scale = ExtractPathScale(false, &paint);
    uint64_t index = 0;
    if (AddPathReference(path, index)) {
        RecordTransformIfChanged();
        FillPathCommand record;
        record.PaintKind = paint.Kind;
        record.Color = WithOpacity(paint.PaintColor);
        record.FillRule = static_cast<uint32_t>(paint.FillRule);
        record.PathIndex = index;
        record.TessellationScale = RecordedFloat2{scale.X, scale.Y};
        Append(record);
        if (GetLibrarySettings().AllowGPUHeavyFillPathAlgorithm)
            m_UsesStencil = 1;
        AfterDraw(paint.Kind, true);
    }
    // This runs even when recording failed, so the transform swap is always undone.
    RestoreScaleState(scale.SaveId);
    return m_DuplicateCheck != 0;
}

bool CommandBufferImpl::StrokePath(Path* path, const Paint& paint, const DashDescription* dash)
{
    if (!path) {
        LibraryLogger::LogAssert("Cannot stroke a null path!");
        return m_DuplicateCheck != 0;
    }
    bool dashed = false;
    if (dash) {
        if (!dash->Values || dash->Count == 0) {
            LibraryLogger::LogAssert("Null dash data/array count passed for dash stroke!");
            return m_DuplicateCheck != 0;
        }
        if (dash->Count % 2 != 0) {
            LibraryLogger::LogAssert("Dashed strokes expect an even size of the dash array!");
            return m_DuplicateCheck != 0;
        }
        // Invalid values leave the stroke solid rather than dropping it; null or odd-length arrays
        // drop it entirely.
        dashed = std::all_of(dash->Values, dash->Values + dash->Count, IsValidDashValue);
        if (!dashed)
            LibraryLogger::LogError("Cannot stroke a dashed path which has negative/infinite values for the dashes!");
    }
    FlushPendingState(false);
    const PathScale scale = ExtractPathScale(true, &paint);
    uint64_t index = 0;
    if (AddPathReference(path, index)) {
        RecordTransformIfChanged();
        StrokePathCommand record;
        record.PaintKind = paint.Kind;
        record.Color = WithOpacity(paint.PaintColor);
        record.LineJoin = paint.LineJoin;
        record.LineCap = paint.LineCap;
        record.FillRule = static_cast<uint32_t>(paint.FillRule);
        // The paint's width is recorded unscaled; the scale travels separately in
        // TessellationScale.
        record.StrokeWidth = scale.Width;
        record.MiterLimit = paint.MiterLimit;
        record.TessellationScale = RecordedFloat2{scale.X, scale.Y};
        record.PathIndex = index;
        if (dashed) {
            // All strokes share one dash array, and FirstDash marks where this stroke's run
            // begins. If the reserve fails, the dash fields stay unset and the stroke is recorded
            // solid.
            const uint32_t first = m_DashValues.Size();
            if (m_DashValues.Reserve(dash->Count)) {
                for (uint32_t i = 0; i < dash->Count; ++i)
                    m_DashValues.PushBack(dash->Values[i]);
                record.DashCount = dash->Count;
                record.DashOffset = dash->Offset;
                record.FirstDash = static_cast<int32_t>(first);
            } else {
                LibraryLogger::LogError("Unable to record dash values: out of memory!");
            }
        }
        Append(record);
        m_UsesStencil = 1;
        AfterDraw(paint.Kind, true);
    }
    RestoreScaleState(scale.SaveId);
    return m_DuplicateCheck != 0;
}

void CommandBufferImpl::ClipPath(Path* path, int32_t clipValue, int32_t edgeFlags)
{
    if (!path) {
        LibraryLogger::LogAssert("Cannot clip with a null path!");
        return;
    }
    // Bounds are taken with the full transform before ExtractPathScale swaps it. The entry then
    // stores the reduced transform that matches its tessellation scale. Nothing is flushed here;
    // the entry waits in m_Clip.Entries.
    BeginClip(path->GetBounds(), clipValue);
    const PathScale scale = ExtractPathScale(false, nullptr);
    uint64_t index = 0;
    if (AddPathReference(path, index)) {
        ClipPathCommand record;
        record.ClipValue = clipValue;
        record.EdgeFlags = edgeFlags;
        record.PathIndex = index;
        record.TessellationScale = RecordedFloat2{scale.X, scale.Y};
        ClipEntry entry;
        entry.AssignShape(ClipKind::Path, record);
        entry.Transform = m_Transform;
        PushClipEntry(entry);
    }
    RestoreScaleState(scale.SaveId);
}

} // namespace mirzel
