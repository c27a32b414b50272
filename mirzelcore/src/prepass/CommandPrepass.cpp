/*
 * Runs the pre-pass over a command buffer's recorded stream. Text and shape records are filed on
 * their own paths. Other records get a batch item that is filled by kind and inserted into the
 * batch collection, except transforms that join the last batch. The layer bounds are then settled.
 * MakePrepassSource gathers the buffer's stream and side tables, and PrepassCommands reserves
 * batch room and runs a Prepass over them. Records are adjusted in place, and AdjustedLength
 * records how far the adjusted part reaches.
 */
#include "prepass/CommandPrepass.h"

#include "prepass/Prepass.h"
#include "prepass/PrepassClips.h"
#include "prepass/PrepassImages.h"
#include "prepass/PrepassPaths.h"
#include "prepass/PrepassShapes.h"
#include "prepass/PrepassStructure.h"
#include "prepass/PrepassTextRuns.h"

namespace mirzel {

namespace {

inline PrepassResult Prepass::Run()
{
    PrepassResult result;
    // The first callback decides why the walk stops at a type it cannot dispatch. The second gets
    // each typed record.
    const RecordWalkResult walk = WalkRecordedCommands(
        m_Source.Data, m_Source.Length,
        [](uint8_t type) {
            // Retired types that are not treated as unknown raise an assert. Every other type is
            // logged as unknown. Both stop the walk.
            if (IsRetiredRecordedCommand(type) && !IsRetiredAsUnknown(type)) {
                LibraryLogger::LogAssert("This command no longer exists!");
                return RecordWalkEnd::RetiredType;
            }
            LibraryLogger::LogError("Encountered unknown recorded command - aborting command batching!");
            return RecordWalkEnd::UnknownType;
        },
        [&](auto& record) { Visit(record); });
    // Every record before where the walk stopped has been adjusted.
    if (m_Source.AdjustedLength && walk.Offset > m_Adjusted)
        *m_Source.AdjustedLength = walk.Offset;
    // WindsStencil is reported even when the walk aborts.
    result.WindsStencil = m_WindsStencil;
    if (walk.End != RecordWalkEnd::Complete) {
        // An aborted walk returns its layer bounds without SettleLayerBounds.
        result.Aborted = true;
        result.LayerBounds = m_LayerBounds;
        return result;
    }
    SettleLayerBounds();
    result.LayerBounds = m_LayerBounds;
    return result;
}

template <class Record> inline void Prepass::Visit(Record& record)
{
    constexpr uint8_t type = TypeOf<Record>();
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    // Only records at or past offset m_Adjusted are adjusted: with m_Adjusted at 128, a record at
    // 64 is not adjusted again.
    m_Adjust = uint64_t(bytes - m_Source.Data) >= m_Adjusted;
    // Every record visited takes an index, text records included.
    const uint64_t index = m_Index++;
    // Text records are filed by FileText and make no batch item here.
    if constexpr (std::is_same_v<Record, DrawTextRunCommand> || std::is_same_v<Record, DrawTextCommand>) {
        FileText(record, bytes, index);
        return;
    }
    if constexpr (IsShapeRecord<Record>) {
        FileShape(record, bytes, index);
    } else {
        if constexpr (std::is_same_v<Record, SetTransformCommand>) {
            // Most transforms join the last batch: no item for those.
            if (JoinTransformToLastBatch(m_Batches, bytes)) {
                // A joined transform is still applied to the pre-pass state.
                ApplyTransform(record);
                return;
            }
        }
        BatchItem item;
        item.Init(type, bytes);
        bool insert = Fill(record, item);
        if (insert)
            InsertBatchItem(m_Batches, m_Marker, item, m_Env.AaClipping);
        // The item is released whether it was inserted or not.
        item.Release();
    }
}

// Every record but the plain shapes and images, by kind.
template <class Record> bool Prepass::Fill(Record& r, BatchItem& item)
{
    // Chosen at compile time: a record that matches several traits takes the first branch that
    // matches.
    if constexpr (IsClipRecord<Record>)
        return FillClip(r, item);
    else if constexpr (IsImageRecord<Record>)
        return FillImage(r, item);
    else if constexpr (IsStructureRecord<Record>)
        return FillStructure(r, item);
    else if constexpr (IsPathRecord<Record>)
        return FillPath(r, item);
    else
        return FillShape(r, item);
}

void Prepass::SettleLayerBounds()
{
    // The scissor coverage counts as clip coverage.
    if (!IsRectEmpty(m_ScissorCoverage))
        UnionRect(m_ClipCoverage, m_ScissorCoverage);
    // A nested buffer with clip coverage keeps only the layer bounds inside that coverage, grown
    // by a margin of at least 1. For example, a parent margin of 2 at scale 3 gives 6.
    if (m_Nested && !IsRectEmpty(m_ClipCoverage)) {
        float mx = 1.0f;
        float my = 1.0f;
        if (m_Source.HasParent) {
            mx = std::fmax(m_Source.ParentMargin.X * m_Source.TransformScale.X, 1.0f);
            my = std::fmax(m_Source.ParentMargin.Y * m_Source.TransformScale.Y, 1.0f);
        }
        const Rect grown{m_ClipCoverage.X - mx, m_ClipCoverage.Y - my, 0.0f, m_ClipCoverage.Width + 2 * mx,
                         m_ClipCoverage.Height + 2 * my};
        Rect bounds = IntersectRect(grown, m_LayerBounds);
        // An empty intersection becomes the all-zero rectangle.
        if (IsRectEmpty(bounds))
            bounds = Rect{};
        bounds.Z = 0.0f;
        m_LayerBounds = bounds;
    }
    // Fixed composition bounds replace whatever was computed.
    if (m_Source.BoundsFixed)
        m_LayerBounds = m_Source.CompositionBounds;
}

} // namespace

PrepassSource MakePrepassSource(CommandBufferImpl& buffer, float contentScale)
{
    PrepassSource source;
    const CommandStream& stream = buffer.Stream();
    // The pre-pass adjusts the buffer's own records in place.
    source.Data = const_cast<uint8_t*>(stream.Data());
    source.Length = stream.Length();
    source.CommandCount = buffer.GetCommandCount();
    source.NestingDepth = buffer.GetNestingDepth();
    source.ContentScale = contentScale;
    source.BoundsFixed = buffer.HasCompositionBounds();
    source.CompositionBounds = buffer.CompositionBounds();
    source.Fixups = buffer.OwnClips().Data();
    source.FixupCount = buffer.OwnClips().Size();
    source.Paths = buffer.Paths().Data();
    source.PathCount = buffer.Paths().Size();
    source.DashValues = buffer.DashValues().Data();
    source.DashValueCount = buffer.DashValues().Size();
    source.Text.Bytes = buffer.TextBytes().Data();
    source.Text.ByteCount = buffer.TextBytes().Size();
    source.Text.Positions = buffer.GlyphEntries().Data();
    source.Text.PositionCount = buffer.GlyphEntries().Size();
    source.MarkerNames = buffer.MarkerNames().Data();
    source.MarkerNameCount = buffer.MarkerNames().Size();
    source.HasParent = buffer.Parent() != nullptr;
    source.AdjustedLength = buffer.PrepassAdjustedLength();
    return source;
}

PrepassResult PrepassCommands(const PrepassEnvironment& environment, const PrepassSource& source,
                              BatchCollection& batches, uint64_t (&counts)[FrameDrawCountKinds], Rect layerBounds)
{
    // Batch room grows to the command count only when that count fits in uint32_t. A count above
    // UINT32_MAX reserves nothing here.
    if (batches.Capacity < source.CommandCount && source.CommandCount <= UINT32_MAX)
        batches.Reserve(uint32_t(source.CommandCount));
    Prepass pass(environment, source, batches, counts, layerBounds);
    return pass.Run();
}

} // namespace mirzel
