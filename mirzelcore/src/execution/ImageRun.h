#pragma once

#include "backend/BackendCommandContext.h"
#include "execution/DrawRun.h"
#include "execution/ImageRunCaches.h"
#include "execution/RunRecords.h"
#include "execution/TextureSampling.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "resources/ResourceTracing.h"

#include <cstdint>
#include <cstring>
#include <new>

// The parts every image executor shares: the lookup of a run's images and
// the run pattern over the commands whose images exist.

namespace mirzel {

// "Missing texture for rendering: " and the id.
void ReportMissingTexture(int severity, int32_t imageId);

// A command of an image run whose image exists, with its texture record
// (shared by the commands of the run that repeat the image).
template <class Command> struct FoundImage {
    const Command* Record;
    const TextureRecord* Texture;
};

// Rewinds the calling thread's scratch arena to where it was at construction.
class ScratchRewind {
public:
    ScratchRewind()
        : m_Arena(ThreadScratchArena::Get())
        , m_Marker(m_Arena ? m_Arena->GetPosition() : 0)
    {
    }
    ~ScratchRewind()
    {
        if (m_Arena)
            m_Arena->Rewind(m_Marker);
    }
    ScratchRewind(const ScratchRewind&) = delete;
    ScratchRewind& operator=(const ScratchRewind&) = delete;

private:
    ThreadScratchArena* m_Arena;
    uint64_t m_Marker;
};

// An executor's tracer event, begun at construction and ended on every exit.
class ExecutorTraceScope {
public:
    ExecutorTraceScope(ExecutorTraceEvent event, uint32_t sceneId, uint32_t payload)
        : m_Event(event)
        , m_SceneId(sceneId)
        , m_Payload(payload)
    {
        TraceExecutorBegin(m_Event, m_SceneId, m_Payload);
    }
    ~ExecutorTraceScope() { TraceExecutorEnd(m_Event, m_SceneId, m_Payload); }
    ExecutorTraceScope(const ExecutorTraceScope&) = delete;
    ExecutorTraceScope& operator=(const ExecutorTraceScope&) = delete;

private:
    ExecutorTraceEvent m_Event;
    uint32_t m_SceneId;
    uint32_t m_Payload;
};

// The run's commands whose images exist, in order, in the thread's scratch
// arena (valid until the caller's ScratchRewind). A missing first image is
// reported at `firstSeverity` and gives none; the first image is then
// prepared for sampling; later missing images are reported as warnings and
// skipped. Returns the count.
template <class Command, class Pointer>
uint32_t CollectImages(ExecutorTarget& target, const Pointer* commands, uint32_t count, int firstSeverity,
                       FoundImage<Command>*& out)
{
    out = nullptr;
    if (count == 0 || !commands || !commands[0])
        return 0;
    const Command& head = RunRecord<Command>(commands, 0);
    TextureRecord first;
    if (!FindExecutorImage(target, head.ImageId, first)) {
        ReportMissingTexture(firstSeverity, head.ImageId);
        return 0;
    }
    UseImageAsTexture(target, head.ImageId, first);
    out = static_cast<FoundImage<Command>*>(
        ThreadScratchArena::Allocate(uint64_t(count) * sizeof(FoundImage<Command>), alignof(FoundImage<Command>)));
    RunTextureRecords records;
    TextureRecord* firstRecord = out ? records.Next() : nullptr;
    if (!firstRecord)
        return 0;
    // Looked up before its use as a texture: not a record to repeat.
    *firstRecord = first;
    records.Keep();
    out[0] = FoundImage<Command>{&head, firstRecord};
    // Runs mostly repeat one image or alternate between a few: an id found
    // just before, or among the last few found, is not looked up again
    // (nothing changes the images while a run is collected).
    uint32_t found = 1;
    int32_t lastId = 0;
    const TextureRecord* last = nullptr;
    RecentImages recent;
    for (uint32_t i = 1; i < count; ++i) {
        FoundImage<Command>& entry = out[found];
        entry.Record = &RunRecord<Command>(commands, i);
        const int32_t id = entry.Record->ImageId;
        if (last && id == lastId) {
            entry.Texture = last;
        } else if (const TextureRecord* known = recent.Find(id)) {
            entry.Texture = known;
        } else {
            TextureRecord* record = records.Next();
            if (!record) {
                Logging::LibraryLogger::LogAllocationFailure();
                break;
            }
            if (!FindExecutorImage(target, id, *record)) {
                ReportMissingTexture(Logging::Warning, id);
                continue;
            }
            records.Keep();
            recent.Add(id, record);
            entry.Texture = record;
        }
        last = entry.Texture;
        lastId = id;
        ++found;
    }
    return found;
}

// Binds the run's texture (the first image's) and its sampler in pixel slot
// 0; a pending draw of other bindings is drawn first.
void BindImageTexture(ExecutorTarget& target, const TextureRecord& texture, uint32_t sampler);

// How the items of an image run are drawn.
template <class Item> struct ImageRunOptions {
    FrameGeometry::List<Item>* List = nullptr;
    bool DrawNow = false;
    const void* Header = nullptr; // a multiple of 16 bytes
    uint32_t HeaderBytes = 0;
    uint32_t BlockValue = 0;
    bool FreshVertexBlock = false;
    uint8_t Flip = 0;
    bool EdgeFlags = false; // one edge-flag word per item, beside the items
};

// No two found images are known to give the same entry.
struct NoSameEntry {
    template <class Found> bool operator()(const Found&, const Found&) const { return false; }
};

// The run pattern over found images: `entry(found, value, scalar)` fills an
// entry and returns the pixel shader, `item(found, indices)` builds the
// item, `edgeFlags(found)` its edge flags (read only with EdgeFlags), and
// `reserve(flags, n, record)` reserves the geometry of n items whose edge
// flags start at `flags`. A failed reservation ends the run.
// `sameEntry(previous, next)` may tell that `next` fills the same entry as
// `previous`, bit for bit and without NaN: the entry just placed is then the
// one the page's cache would find first, so its indices are taken again.
template <class Found, class Item, class Reserve, class Entry, class MakeItem, class EdgeFlagsOf,
          class SameEntry = NoSameEntry>
void RunImageItems(ExecutorTarget& target, const Found* found, uint32_t count, const ImageRunOptions<Item>& options,
                   Reserve&& reserve, Entry&& entry, MakeItem&& item, EdgeFlagsOf&& edgeFlags,
                   SameEntry&& sameEntry = SameEntry{})
{
    const DrawState* top = target.Context.State().Top();
    if (count == 0 || !found || !options.List || !top)
        return;
    const float scaleX = top->ClipScale[0];
    const float scaleY = top->ClipScale[1];
    DrawRun run(target, options.FreshVertexBlock);
    bool failed = !run.Begin(options.Header, options.HeaderBytes, options.BlockValue);
    uint32_t firstFlag = target.Lists.EdgeFlags.Size();
    const auto draw = [&](uint32_t firstItem, uint32_t items) {
        DrawCallRecord record;
        if (!reserve(target.Lists.EdgeFlags.Data() + firstFlag, items, record)) {
            Logging::LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
            failed = true;
            return false;
        }
        GeometryDrawRecord geometry = MakeGeometryDrawRecord(firstItem, scaleX, scaleY, options.Flip);
        if (options.EdgeFlags)
            geometry.Second = firstFlag;
        firstFlag = target.Lists.EdgeFlags.Size();
        return run.Submit(record, geometry, options.DrawNow);
    };
    uint32_t indices = 0;
    for (uint32_t i = 0; i < count && !failed; ++i) {
        if (i == 0 || !sameEntry(found[i - 1], found[i])) {
            float value[4];
            float scalar = 0.0f;
            const uint32_t pixelShader = entry(found[i], value, scalar);
            if (!run.Entry(value, scalar, pixelShader, indices, draw))
                break;
        }
        const uint32_t index = options.List->Size();
        Item* slot = options.List->EmplaceBackSlot();
        if (!slot) {
            Logging::LibraryLogger::LogAllocationFailure();
            failed = true;
            break;
        }
        ::new (static_cast<void*>(slot)) Item(item(found[i], indices));
        if (options.EdgeFlags && !target.Lists.EdgeFlags.PushBack(edgeFlags(found[i]))) {
            options.List->Resize(index);
            Logging::LibraryLogger::LogAllocationFailure();
            failed = true;
            break;
        }
        run.Added(index);
    }
    if (!failed)
        run.Finish(draw);
}

} // namespace mirzel
