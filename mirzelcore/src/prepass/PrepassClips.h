/*
 * Fills a batch item for each clip record type. Each branch scales its geometry by the content
 * scale when rescaling is on, derives the item's bounds and picks a clip pipeline through
 * MakeClipItem. A reset empties the clip coverage, and scissor records update the current scissor
 * and, when nested, the scissor coverage. Clip paths are tessellated through TessellateClipPath. A
 * false return means the record yields no item: either it is not a clip record, or it repeats the
 * previous scissor.
 */
#pragma once

#include "prepass/Prepass.h"

// Clips: the clip items and the clip coverage they feed.

namespace mirzel {
namespace {

// Clips: standalone items of a clip key whose bounds feed the clip coverage;
// the last clip type is kept for the scissor clips that repeat it.
template <class Record> bool Prepass::FillClip(Record& r, BatchItem& item)
{
    // Read once; only the rescaling branches use it, so the others need maybe_unused.
    [[maybe_unused]] const float s = S();
    if constexpr (std::is_same_v<Record, ResetClipCommand>) {
        m_ClipCoverage = Rect{};
        // The reset uses the rectangle vertex shader with source-over bits but writes no colour
        // and applies no state, standing alone in its batch.
        item.PipelineKey = m_Env.Keys.VertexShaders[RectPipeline] | ClearKeyBits;
        item.BatchMode = BatchStandalone;
        item.WritesColour = 0;
        item.AppliesState = 0;
        // Once a reset is the last clip type, the next scissor record cannot be dropped as a
        // repeat.
        m_LastClipType = uint8_t(ResetClipCommand::Id);
    } else if constexpr (std::is_same_v<Record, ClipRectCommand>) {
        if (Rescale())
            ScaleRecordedRect(r.Rect, s);
        item.Bounds = FromRecorded(r.Rect);
        MakeClipItem(item, ClipRectPipeline, MaskClipRectPipeline, r.ClipValue, Record::Id);
        Count(CountRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipQuadCommand>) {
        if (Rescale()) {
            for (RecordedPoint& p : r.Points) {
                p.X *= s;
                p.Y *= s;
                p.Z *= s;
            }
        }
        item.Bounds = QuadBox(r.Points, 0.0f);
        MakeClipItem(item, ClipRectPipeline, MaskClipRectPipeline, r.ClipValue, Record::Id);
        Count(CountQuads);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipRoundedRectCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Rect, s);
            ScaleRadii(r.Radii, s);
        }
        item.Bounds = FromRecorded(r.Rect);
        MakeClipItem(item, ClipRoundedRectPipeline, MaskClipRoundedRectPipeline, r.ClipValue, Record::Id);
        Count(CountRoundedRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipCircleCommand>) {
        if (Rescale())
            ScaleCircle(r.Circle, s);
        item.Bounds = CircleBox(r.Circle);
        MakeClipItem(item, ClipCirclePipeline, MaskClipRoundedRectPipeline, r.ClipValue, Record::Id);
        Count(CountEllipses);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipImageCommand> || std::is_same_v<Record, ClipImageExCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Target, s);
            if constexpr (std::is_same_v<Record, ClipImageExCommand>)
                ScalePair(r.RepeatScale, s); // the pair at +56
        }
        item.Bounds = FromRecorded(r.Target);
        constexpr bool ex = std::is_same_v<Record, ClipImageExCommand>;
        MakeClipItem(item, ClipImagePipeline, MaskClipImagePipeline, r.ClipValue, Record::Id);
        Count(CountRects);
        // Ex variants count both as a rectangle and as a pattern rectangle.
        if (ex)
            Count(CountPatternRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipPathCommand>) {
        // The path's own bounds, scaled as its tessellation will be; an index
        // outside the buffer's paths clips with an empty shape.
        Rect bounds{};
        if (r.PathIndex < m_Source.PathCount && m_Source.Paths[r.PathIndex])
            bounds = m_Source.Paths[r.PathIndex]->GetBounds();
        // Rescale is not consulted here; only the record's tessellation scale is applied to the
        // path bounds, matching what the tessellator will use.
        bounds.X *= r.TessellationScale.X;
        bounds.Width *= r.TessellationScale.X;
        bounds.Y *= r.TessellationScale.Y;
        bounds.Height *= r.TessellationScale.Y;
        item.Bounds = bounds;
        MakeClipItem(item, ClipPathPipeline, MaskClipPathPipeline, r.ClipValue, Record::Id);
        TessellateClipPath(r, item);
    } else if constexpr (std::is_same_v<Record, ClipRectWithScissorsCommand>) {
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
        Rect rect = FromRecorded(r.Scissor);
        // The default scissor clears the current scissor to empty and is passed through as the
        // clip bounds unscaled and unsnapped.
        if (NearlyEqualRect(rect, DefaultScissor)) {
            m_Scissor = Rect{};
            item.ClipBounds = DefaultScissor;
        } else {
            if (Rescale()) {
                ScaleRecordedRect(r.Scissor, s);
                rect = FromRecorded(r.Scissor);
            }
            item.ClipBounds = SnapBounds(rect);
            if (m_Nested) {
                // Inside a nested layer, the first scissor seeds the coverage from the layer
                // bounds, clipped by any current scissor, before the new bounds are unioned in.
                if (IsRectEmpty(m_ScissorCoverage))
                    m_ScissorCoverage =
                        IsRectEmpty(m_Scissor) ? m_LayerBounds : IntersectRect(m_LayerBounds, m_Scissor);
                UnionRect(m_ScissorCoverage, item.ClipBounds);
            }
            m_Scissor = item.ClipBounds;
        }
        // A scissor nearly equal to the previous scissor record, with no other clip type recorded
        // in between, yields no item.
        if (m_LastClipType == uint8_t(ClipRectWithScissorsCommand::Id) &&
            NearlyEqualRect(item.ClipBounds, m_LastScissorBounds))
            return false;
        m_LastScissorBounds = item.ClipBounds;
        m_LastClipType = uint8_t(ClipRectWithScissorsCommand::Id);
    } else {
        return false;
    }
    return true;
}

} // namespace
} // namespace mirzel
