#pragma once

#include "prepass/Prepass.h"

// Shapes: the plain shapes and images joined straight to the last batch,
// and the quads, clears and strokes filed as items.

namespace mirzel {
namespace {

// The plain shapes and images: prepared once, then joined to the last
// batch directly when they can be, without building an item.
template <class Record> inline ShapeBatchFields Prepass::PrepareShape(Record& r, uint64_t index)
{
    const float s = S();
    ShapeBatchFields fields;
    if constexpr (std::is_same_v<Record, FillRectCommand> || std::is_same_v<Record, FillHairlineRectCommand>) {
        if (Rescale())
            ScaleRecordedRect(r.Rect, s);
        ApplyFixup(index, r.Rect);
        Linearize(r.Color);
        RecordRectBounds(r.Rect, fields.Bounds);
        fields.PipelineKey =
            Shape(std::is_same_v<Record, FillRectCommand> ? RectPipeline : HairlineRectPipeline, r.PaintKind);
        fields.PaintExtra = r.PaintExtra;
        Count(CountRects);
    } else if constexpr (std::is_same_v<Record, FillCircleCommand>) {
        if (Rescale())
            ScaleCircle(r.Circle, s);
        Linearize(r.Color);
        RecordCircleBounds(r.Circle, fields.Bounds);
        fields.PipelineKey = Shape(CirclePipeline, r.PaintKind);
        Count(CountEllipses);
    } else if constexpr (std::is_same_v<Record, FillRoundedRectCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Rect, s);
            ScaleRadii(r.Radii, s);
        }
        Linearize(r.Color);
        RecordRectBounds(r.Rect, fields.Bounds);
        fields.PipelineKey = Shape(RoundedRectPipeline, r.PaintKind);
        Count(CountRoundedRects);
    } else if constexpr (std::is_same_v<Record, FillEllipseCommand>) {
        if (Rescale())
            ScaleRecordedRect(r.Bounds, s);
        Linearize(r.Color);
        RecordRectBounds(r.Bounds, fields.Bounds);
        fields.PipelineKey = Shape(EllipsePipeline, r.PaintKind);
        Count(CountEllipses);
    } else {
        static_assert(std::is_same_v<Record, DrawImageCommand>);
        PlaceImage(r, index, fields.Bounds);
        fields.Textured = true;
        const int32_t kind = LookUpImage(r.ImageId, r.PaintKind, fields.Texture, fields.TextureTag);
        fields.Sampler = r.Sampling == 0 ? m_Env.LinearClampSampler : m_Env.PointClampSampler;
        fields.PipelineKey = Shape(TexturedQuadPipeline, kind);
        fields.PaintExtra = r.PaintExtra;
        Count(CountRects);
    }
    CountCommands();
    return fields;
}

template <class Record> inline void Prepass::FileShape(Record& record, uint8_t* bytes, uint64_t index)
{
    constexpr uint8_t type = TypeOf<Record>();
    if constexpr (std::is_same_v<Record, DrawImageCommand>) {
        if (JoinImageRun(record, bytes, index))
            return;
    }
    const ShapeBatchFields fields = PrepareShape(record, index);
    if (JoinLastBatch(m_Batches, m_Marker, bytes, fields)) {
        if constexpr (std::is_same_v<Record, DrawImageCommand>)
            KeepImageRun(record, index, fields);
        return;
    }
    if (JoinRecentBatch(m_Batches, m_Marker, bytes, fields))
        return;
    BatchItem item;
    item.Init(type, bytes);
    fields.ApplyTo(item);
    InsertBatchItem(m_Batches, m_Marker, item, m_Env.AaClipping);
    item.Release();
}

// An image right after one that joined the last batch with the same
// image, paint and sampling: the first step of the join rule took that
// one, and nothing it tests has changed since (the batch's key, slots,
// tag and paint extra are as that join left them), so its decision is
// kept and the image joins the last batch with the run's fields and its
// own bounds; the image, sampler and key lookups are skipped.
inline bool Prepass::JoinImageRun(DrawImageCommand& r, uint8_t* bytes, uint64_t index)
{
    const ImageRun& run = m_ImageRun;
    if (run.NextIndex != index || run.BatchCount != m_Batches.Count || r.ImageId != run.ImageId ||
        r.PaintKind != run.PaintKind || r.Sampling != run.Sampling || r.PaintExtra != run.PaintExtra ||
        !m_Env.ImageRunJoins)
        return false;
    ShapeBatchFields fields = run.Fields;
    PlaceImage(r, index, fields.Bounds);
    Count(CountRects);
    CountCommands();
    const uint32_t last = m_Batches.Count - 1;
    JoinShape(m_Batches, BatchJoin{last, m_Batches.Items[last].CarriedTransform}, m_Marker, bytes, fields);
    m_ImageRun.NextIndex = index + 1;
    return true;
}

// An image's destination scaled, fixed up and bounded, as every image
// command takes it.
inline void Prepass::PlaceImage(DrawImageCommand& r, uint64_t index, Rect& bounds)
{
    if (Rescale())
        ScaleRecordedRect(r.Destination, S());
    ApplyFixup(index, r.Destination, &r.Source);
    RecordRectBounds(r.Destination, bounds);
}

// After an image joined the last batch: the next command may continue
// the run. Only a found image counts (a missing one is looked up, and
// reported, every time).
inline void Prepass::KeepImageRun(const DrawImageCommand& r, uint64_t index, const ShapeBatchFields& fields)
{
    if (!m_ImageCached || m_CachedImageId != r.ImageId) {
        m_ImageRun.NextIndex = UINT64_MAX;
        return;
    }
    m_ImageRun = ImageRun{index + 1, m_Batches.Count, r.ImageId, r.PaintKind, r.Sampling, r.PaintExtra, fields};
}

// Quads, clears and strokes: composite draws of their shape's key.
template <class Record> bool Prepass::FillShape(Record& r, BatchItem& item)
{
    [[maybe_unused]] const float s = S();
    if constexpr (std::is_same_v<Record, FillQuadCommand>) {
        if (Rescale()) {
            for (RecordedPoint& p : r.Points) {
                p.X *= s;
                p.Y *= s;
                p.Z *= s;
            }
        }
        Linearize(r.Color);
        item.Bounds = QuadBox(r.Points, 0.0f);
        AddTransformedBounds(item.Bounds);
        item.PipelineKey = Shape(RectPipeline, r.PaintKind);
        item.CompositeBatch = 1;
        SetPaintExtra(item, r.PaintExtra);
        Count(CountQuads);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClearCommand>) {
        Linearize(r.Color);
        item.PipelineKey = m_Env.Keys.VertexShaders[RectPipeline] | ClearKeyBits;
        item.BatchMode = BatchStandalone;
        CountCommands();
    } else if constexpr (std::is_same_v<Record, StrokeRectCommand> || std::is_same_v<Record, StrokeEllipseCommand>) {
        RecordedRect& rect = [&]() -> RecordedRect& {
            if constexpr (std::is_same_v<Record, StrokeRectCommand>)
                return r.Rect;
            else
                return r.Bounds;
        }();
        if (Rescale()) {
            ScaleRecordedRect(rect, s);
            r.StrokeWidth *= s;
        }
        Linearize(r.Color);
        const float w = r.StrokeWidth;
        item.Bounds = Rect{rect.X - w / 2, rect.Y - w / 2, rect.Z, rect.Width + w, rect.Height + w};
        AddTransformedBounds(item.Bounds);
        const bool isRect = std::is_same_v<Record, StrokeRectCommand>;
        item.PipelineKey = Shape(isRect ? RectPipeline : StrokedEllipsePipeline, r.PaintKind);
        item.CompositeBatch = 1;
        Count(isRect ? CountStrokedRects : CountStrokedEllipses);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, StrokeCircleCommand>) {
        if (Rescale()) {
            ScaleCircle(r.Circle, s);
            r.StrokeWidth *= s;
        }
        Linearize(r.Color);
        const RecordedCircle& c = r.Circle;
        const float w = r.StrokeWidth;
        // The box is 2r + 2w across: wider than the stroke needs, as drawn.
        item.Bounds = Rect{c.CenterX - c.Radius - w / 2, c.CenterY - c.Radius - w / 2, c.Z, 2 * c.Radius + 2 * w,
                           2 * c.Radius + 2 * w};
        AddTransformedBounds(item.Bounds);
        item.PipelineKey = Shape(StrokedCirclePipeline, r.PaintKind);
        item.CompositeBatch = 1;
        Count(CountStrokedEllipses);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, StrokeRoundedRectCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Rect, s);
            ScaleRadii(r.Radii, s);
            r.StrokeWidth *= s;
        }
        Linearize(r.Color);
        item.Bounds = FromRecorded(r.Rect);
        AddTransformedBounds(item.Bounds);
        item.PipelineKey = Shape(StrokedRoundedRectPipeline, r.PaintKind);
        item.CompositeBatch = 1;
        Count(CountStrokedRoundedRects);
        CountCommands();
    } else {
        return false;
    }
    return true;
}

} // namespace
} // namespace mirzel
