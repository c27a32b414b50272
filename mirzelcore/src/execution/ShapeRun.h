#pragma once

#include "backend/BackendCommandContext.h"
#include "execution/DrawRun.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "resources/ResourceTracing.h"

#include <cstring>

namespace mirzel {

// How a run of one shape type becomes items: its list, its pixel shader and
// its reserver, the entry and item of each command.
template <class Item> struct ShapeRunOptions {
    FrameGeometry::List<Item>* List = nullptr;
    bool DrawNow = false;
    const uint8_t* ExtraHeader = nullptr; // 48 bytes ahead of the scale row, or null
    bool ScaleHeader = true;              // the (sx, sy, 1, 1) row; false: no header
    bool FreshVertexBlock = false;        // image shapes always write the transform
    uint32_t BlockValue = 0;
    int32_t TraceEvent = -1; // ExecutorTraceEvent, or -1 for none
};

// The run pattern for commands that each give one item of one entry.
// `reserve(n, record)` reserves n items; `entry(command, value, scalar)`
// fills the entry; `item(command, indices)` builds the item.
template <class Command, class Item, class Reserve, class Entry, class MakeItem>
void ExecuteShapeRun(ExecutorTarget& target, const Command* const* commands, uint32_t count,
                     const ShapeRunOptions<Item>& options, Reserve&& reserve, Entry&& entry, MakeItem&& item)
{
    if (count == 0 || !commands || !options.List)
        return;
    const DrawState* top = target.Context.State().Top();
    if (!top)
        return;
    const float scaleX = top->ClipScale[0];
    const float scaleY = top->ClipScale[1];
    const PixelStageHeader header(options.ExtraHeader, options.ScaleHeader, scaleX, scaleY);

    ThreadScratchArena* arena = ThreadScratchArena::Get();
    const uint64_t marker = arena ? arena->GetPosition() : 0;
    if (options.TraceEvent >= 0)
        TraceExecutorBegin(ExecutorTraceEvent(options.TraceEvent), target.SceneId, count);
    DrawRun run(target, options.FreshVertexBlock);
    bool failed = !run.Begin(header.Bytes, header.Size, options.BlockValue);
    const auto draw = [&](uint32_t firstItem, uint32_t items) {
        DrawCallRecord record;
        if (!reserve(items, record)) {
            Logging::LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
            failed = true;
            return false;
        }
        return run.Submit(record, MakeGeometryDrawRecord(firstItem, scaleX, scaleY), options.DrawNow);
    };
    for (uint32_t i = 0; i < count && !failed; ++i) {
        const Command& command = *commands[i];
        float value[4];
        float scalar = 0.0f;
        uint32_t pixelShader = entry(command, value, scalar);
        uint32_t indices = 0;
        if (!run.Entry(value, scalar, pixelShader, indices, draw))
            break;
        const uint32_t index = options.List->Size();
        if (!options.List->PushBack(item(command, indices))) {
            Logging::LibraryLogger::LogError("Unable to allocate memory!");
            failed = true;
            break;
        }
        run.Added(index);
    }
    if (!failed)
        run.Finish(draw);
    if (options.TraceEvent >= 0)
        TraceExecutorEnd(ExecutorTraceEvent(options.TraceEvent), target.SceneId, count);
    if (arena)
        arena->Rewind(marker);
}

} // namespace mirzel
