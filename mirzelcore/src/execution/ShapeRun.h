#pragma once

#include "backend/BackendCommandContext.h"
#include "execution/DrawRun.h"
#include "execution/RunRecords.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "resources/ResourceTracing.h"

#include <cstring>
#include <new>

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
// `commands` are typed pointers or the dispatcher's command pointers.
template <class Command, class Pointer, class Item, class Reserve, class Entry, class MakeItem>
void ExecuteShapeRunOf(ExecutorTarget& target, const Pointer* commands, uint32_t count,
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
        const Command& command = RunRecord<Command>(commands, i);
        float value[4];
        float scalar = 0.0f;
        uint32_t pixelShader = entry(command, value, scalar);
        uint32_t indices = 0;
        if (!run.Entry(value, scalar, pixelShader, indices, draw))
            break;
        const uint32_t index = options.List->Size();
        Item* slot = options.List->EmplaceBackSlot();
        if (!slot) {
            Logging::LibraryLogger::LogAllocationFailure();
            failed = true;
            break;
        }
        ::new (static_cast<void*>(slot)) Item(item(command, indices));
        run.Added(index);
    }
    if (!failed)
        run.Finish(draw);
    if (options.TraceEvent >= 0)
        TraceExecutorEnd(ExecutorTraceEvent(options.TraceEvent), target.SceneId, count);
    if (arena)
        arena->Rewind(marker);
}

template <class Command, class Item, class Reserve, class Entry, class MakeItem>
void ExecuteShapeRun(ExecutorTarget& target, const Command* const* commands, uint32_t count,
                     const ShapeRunOptions<Item>& options, Reserve&& reserve, Entry&& entry, MakeItem&& item)
{
    ExecuteShapeRunOf<Command>(target, commands, count, options, reserve, entry, item);
}

} // namespace mirzel
