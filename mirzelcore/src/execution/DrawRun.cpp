/*
 * Drives the draw pattern the shape and image executors share. The constructor reserves a
 * vertex-stage constant block and copies the top state's transform into it. Begin opens the
 * pixel-stage data block and writes its header. Submit then either draws a record at once or
 * merges its index ranges into the target's pending draw. The pending draw is shared through
 * ExecutorTarget: the append functions extend it while buffers and ranges match, and flush it when
 * they change. An immediate draw flushes it first so that painting order is kept.
 */
#include "execution/DrawRun.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/PaintKinds.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"

#include <cstring>

namespace mirzel {

DrawRun::DrawRun(ExecutorTarget& target, bool always)
    : m_Target(target)
{
    BackendCommandContext& context = target.Context;
    // A new transform block is written only when asked for or when the transform changed;
    // otherwise zero bytes are reserved and the existing block is used.
    const bool fresh = always || target.TransformChanged;
    m_VertexBlock = target.Constants.Reserve(fresh ? VertexBlockBytes : 0, context.Resources());
    // Without a page, Begin always fails, so this run draws nothing.
    if (!m_VertexBlock.Page)
        return;
    m_VertexUnits = m_VertexBlock.Units;
    if (fresh) {
        const DrawState* top = context.State().Top();
        if (top && m_VertexBlock.Page->Data)
            std::memcpy(m_VertexBlock.Page->Data + m_VertexBlock.Bytes, top->Transform, VertexBlockBytes);
        // Cleared even when no top state or page data was there to copy, so the next run without
        // `always` reserves no new block.
        target.TransformChanged = 0;
    }
}

bool DrawRun::Begin(const void* header, uint32_t headerBytes, uint32_t blockValue)
{
    // Reset first, so that any early failure leaves Ready false.
    m_Ready = false;
    if (!m_VertexBlock.Page)
        return false;
    if (!m_Target.Constants.BeginDrawData(m_Writer, headerBytes, m_Target.Context.Resources(),
                                          &m_Target.Context.State(), blockValue, false))
        return false;
    uint8_t* area = m_Writer.DataArea();
    if (area && header && headerBytes > 0)
        std::memcpy(area, header, headerBytes);
    // Later entries are placed after the header bytes.
    m_Writer.Written = uint16_t(headerBytes);
    m_Ready = true;
    return true;
}

bool DrawRun::ContinueOnNewPage()
{
    DrawDataWriter next;
    // m_Writer is replaced only when duplication succeeds.
    if (!m_Target.Constants.DuplicateDrawData(next, m_Writer, m_Target.Context.Resources(), &m_Target.Context.State()))
        return false;
    m_Writer = next;
    return true;
}

bool DrawRun::Submit(DrawCallRecord& record, const GeometryDrawRecord& draw, bool drawNow)
{
    // The ids are read at submit time, so the record takes whichever page is current after any
    // ContinueOnNewPage.
    record.VSConstantBuffer = m_VertexBlock.Page ? m_VertexBlock.Page->Id : InvalidBackendId;
    record.PSConstantBuffer = m_Writer.Page ? m_Writer.Page->Id : InvalidBackendId;
    if (drawNow) {
        // Items deferred earlier are painted first.
        FlushPendingDraw(m_Target.Context, m_Target.Pending);
        DrawGeometryBatch(m_Target.Context, record);
    } else
        AppendGeometryRanges(m_Target, record);
    // The record is appended to the lists whether it was drawn now or deferred; the result
    // reflects only that append.
    return m_Target.Lists.AppendDraw(record, draw);
}

void AppendGeometryRanges(ExecutorTarget& target, const DrawCallRecord& record)
{
    PendingDraw& pending = target.Pending;
    for (const PageRange& range : record.Ranges) {
        // A range extends the pending draw only if the pending draw is not instanced, uses the
        // same buffers, constants and index format, and starts where its indices end: pending
        // first 0 and count 12 takes a range starting at 12 and grows to 12 plus that range's
        // count.
        const bool continues =
            pending.IndexBuffer != InvalidBackendId && pending.InstanceCount == 0 &&
            pending.PSConstantBuffer == record.PSConstantBuffer &&
            pending.VSConstantBuffer == record.VSConstantBuffer && pending.IndexFormat == record.IndexFormat &&
            pending.VertexBuffer == range.VertexBufferId && pending.IndexBuffer == range.IndexBufferId &&
            range.FirstIndex == pending.FirstIndex + pending.IndexCount;
        if (continues) {
            pending.IndexCount += range.IndexCount;
            continue;
        }
        // A pending draw that has a vertex buffer is flushed before it is replaced, so deferred
        // geometry is drawn rather than lost.
        if (pending.VertexBuffer != InvalidBackendId)
            FlushPendingDraw(target.Context, pending);
        pending = PendingDraw{};
        pending.VertexBuffer = range.VertexBufferId;
        pending.IndexBuffer = range.IndexBufferId;
        pending.VSConstantBuffer = record.VSConstantBuffer;
        pending.PSConstantBuffer = record.PSConstantBuffer;
        pending.IndexFormat = record.IndexFormat;
        pending.IndexCount = range.IndexCount;
        pending.FirstIndex = range.FirstIndex;
    }
}

void AppendPendingDraw(ExecutorTarget& target, const DrawCallRecord& record, const InstancedMesh& mesh,
                       uint32_t instances)
{
    PendingDraw& pending = target.Pending;
    for (const PageRange& range : record.Ranges) {
        const bool same = pending.PSConstantBuffer == record.PSConstantBuffer &&
                          pending.VSConstantBuffer == record.VSConstantBuffer &&
                          pending.IndexBuffer == mesh.IndexBuffer && pending.VertexBuffer == mesh.VertexBuffer &&
                          pending.InstanceBuffer == range.VertexBufferId && pending.IndexFormat == mesh.IndexFormat &&
                          pending.VertexBuffer != InvalidBackendId;
        // Same mesh, instance buffer and constants: only the instance count grows.
        if (same) {
            pending.InstanceCount += instances;
            continue;
        }
        if (pending.VertexBuffer != InvalidBackendId)
            FlushPendingDraw(target.Context, pending);
        pending = PendingDraw{};
        pending.VertexBuffer = mesh.VertexBuffer;
        pending.InstanceBuffer = range.VertexBufferId;
        pending.IndexBuffer = mesh.IndexBuffer;
        pending.VSConstantBuffer = record.VSConstantBuffer;
        pending.PSConstantBuffer = record.PSConstantBuffer;
        pending.IndexFormat = mesh.IndexFormat;
        pending.IndexCount = mesh.IndexCount;
        pending.FirstIndex = range.FirstVertex; // the first instance
        pending.InstanceCount = instances;
    }
}

bool UsesAntialiasedEdges(int32_t paintKind, uint8_t notScaleTranslate, bool drawNow, bool paintExtraIsZero)
{
    // With zero extra paint data, immediate draws and edge-softening paints use antialiased edges.
    // Otherwise only edge-softening paints under a transform beyond scale and translate use them,
    // so a softening paint with notScaleTranslate 0 gets false.
    const bool edgePaint = PaintKindSoftensEdges(paintKind);
    if (paintExtraIsZero)
        return drawNow || edgePaint;
    return edgePaint && notScaleTranslate != 0;
}

} // namespace mirzel
