#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "recording/CommandBufferImpl.h"
#include "resources/PathsManager.h"
#include "resources/SceneTracing.h"
#include "resources/ScratchTextureManager.h"
#include "scene/BackendBufferPool.h"
#include "scene/FrameArenaPool.h"
#include "scene/FrameResourceRequests.h"
#include "scene/RenderContext.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <algorithm>
#include <chrono>
#include <optional>

// One processing call of a scene: the resource requests of the recorded
// buffers, the frame pipeline of each top-level buffer and the per-frame
// bookkeeping of the scene and the library.

namespace mirzel {

using Logging::LibraryLogger;

namespace {

constexpr uint64_t FrameBytesPerCommand = 2688;
constexpr uint64_t MinimumFrameCommands = 16;

uint64_t NowNanoseconds()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

float Milliseconds(uint64_t nanoseconds)
{
    return float(nanoseconds / 1000) / 1000.0f;
}

// Registers created scenes with the library's managers and drops destroyed
// ones. The events are copied out first: the managers take locks of their
// own, which must not nest in the library mutex.
void ProcessSceneEvents(SceneLibrary& library)
{
    using EventList = pyq::dyn_array_vector<SceneLibrary::SceneEvent, ScopeArenaMemory>;
    EventList events;
    library.TakeSceneEventList(
        [](void* user, const SceneLibrary::SceneEvent* taken, uint32_t count) {
            EventList& list = *static_cast<EventList*>(user);
            if (count && !list.Reserve(count)) {
                LibraryLogger::LogAllocationFailure();
                return;
            }
            for (uint32_t i = 0; i < count; ++i)
                list.PushBack(taken[i]);
        },
        &events);
    ScratchTextureManager* scratch = library.GetScratchTextureManager();
    for (const SceneLibrary::SceneEvent& event : events) {
        if (event.Kind == SceneLibrary::SceneCreated) {
            if (scratch)
                scratch->RegisterScene(event.SceneId);
            library.GetTextureManager().AddScene(event.SceneId);
            if (PathsManager* paths = library.GetPathsManager())
                paths->AddScene(event.SceneId);
        } else {
            if (scratch)
                scratch->ReleaseSceneTextures(event.SceneId);
            library.GetTextureManager().RemoveScene(event.SceneId);
            if (PathsManager* paths = library.GetPathsManager()) {
                // Its cached buffers die with the library's next execution.
                ConditionalMutexLock lock(library.LibraryMutex(), LibraryLockingSwitch());
                paths->RemoveScene(event.SceneId, library.ResourceBuffer());
            }
        }
    }
}

bool Deeper(CommandBufferImpl* a, CommandBufferImpl* b)
{
    return a->GetNestingDepth() > b->GetNestingDepth();
}

void InsertionSortDeepestFirst(CommandBufferImpl** items, uint32_t count)
{
    for (uint32_t i = 1; i < count; ++i) {
        CommandBufferImpl* item = items[i];
        uint32_t j = i;
        for (; j > 0 && Deeper(item, items[j - 1]); --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}

// Deepest first; buffers of equal depth keep their discovery order. A merge
// sort whose buffer comes from the scratch arena, as every allocation of a
// frame must come from the host's memory (std::stable_sort takes the C++
// heap's).
void SortDeepestFirst(CommandBufferImpl** items, uint32_t count)
{
    constexpr uint32_t Run = 32;
    for (uint32_t first = 0; first < count; first += Run)
        InsertionSortDeepestFirst(items + first, std::min(Run, count - first));
    if (count <= Run)
        return;
    auto* spare = static_cast<CommandBufferImpl**>(
        ThreadScratchArena::Allocate(uint64_t(count) * sizeof(CommandBufferImpl*), alignof(CommandBufferImpl*)));
    if (!spare) {
        InsertionSortDeepestFirst(items, count);
        return;
    }
    CommandBufferImpl** from = items;
    CommandBufferImpl** to = spare;
    for (uint64_t width = Run; width < count; width *= 2) {
        for (uint64_t left = 0; left < count; left += 2 * width) {
            const uint64_t middle = std::min<uint64_t>(left + width, count);
            const uint64_t right = std::min<uint64_t>(left + 2 * width, count);
            uint64_t a = left;
            uint64_t b = middle;
            uint64_t out = left;
            while (a < middle && b < right)
                to[out++] = Deeper(from[b], from[a]) ? from[b++] : from[a++];
            while (a < middle)
                to[out++] = from[a++];
            while (b < right)
                to[out++] = from[b++];
        }
        std::swap(from, to);
    }
    if (from != items)
        std::copy(from, from + count, items);
}

} // namespace

// What one processing call carries from step to step.
struct SceneImpl::FrameProcessingCall {
    FrameProcessingCall(SceneLibrary& library, LockingSwitch& locking)
        : Library(library)
        , Locking(locking)
    {
    }

    SceneLibrary& Library;
    LockingSwitch& Locking;
    uint64_t ScopeMark = 0;
    CommandBufferImpl** Buffers = nullptr;
    uint32_t Count = 0;
    uint64_t CommandCount = 0;
    uint64_t FrameId = 0;
    FrameArenaPool* Arenas = nullptr;
    ThreadScratchArena* FrameMemory = nullptr;
    bool ScratchBegun = false;
    // Every buffer drawn this call, for the release commands.
    FrameBufferList Drawn;
};

SceneBackendBuffers* SceneImpl::ProcessBuffersBody(CommandBuffer** given, uint32_t count, uint32_t callNumber,
                                                   FrameStatistics* statistics)
{
    (void)callNumber;
    SceneLibrary& library = *m_Library;
    SceneTraceScope trace(TraceProcessBuffers, m_Id, SceneTracePayload{}, 0x1ffff);
    ThreadScratchScope::Enter();
    FrameProcessingCall call(library, LibraryLockingSwitch());
    call.ScopeMark = ThreadScratchArena::GetMarker();
    const uint32_t frameNumber = m_ProcessedFrames++;
    const uint64_t start = statistics ? NowNanoseconds() : 0;

    ProcessSceneEvents(library);
    if (call.Locking.IsOn() || library.ThreadSafeBufferPools() || !IsRenderThread())
        call.Locking.SwitchOn();
    TakeGivenBuffers(call, given, count);
    BeginFrame(call);

    call.Arenas = library.GetFrameArenaPool();
    call.FrameMemory = call.Arenas ? call.Arenas->Obtain(std::max(call.CommandCount, MinimumFrameCommands) *
                                                         FrameBytesPerCommand)
                                   : nullptr;
    // A host may process from inside its own frame: its arenas come back.
    ThreadScratchArena* const previousSecondary = ThreadScratchArena::GetSecondary();
    ThreadScratchArena* const previousThird = ThreadScratchArena::GetThird();
    ThreadScratchArena::SetSecondary(call.FrameMemory);
    ThreadScratchArena::SetThird(m_FrameAllocator);

    BeginFrameResources(call);
    SceneBackendBuffers* result = CreateSceneBackendBuffers(&library.FrameOutputs());
    if (result) {
        // The result's lists go with the frame memory it takes over below.
        result->FrameLists.UseArena(call.FrameMemory);
        result->ConstantData.UseArena(call.FrameMemory);
        ProcessTopLevelBuffers(call, *result);
        CompleteResult(call, *result);
        if (statistics) {
            statistics->FrameNumber = frameNumber;
            statistics->RecordedCommands = uint32_t(call.CommandCount);
            statistics->ProcessingMs = Milliseconds(NowNanoseconds() - start);
            statistics->ProcessingMinusExecutionMs = statistics->ProcessingMs - statistics->ExecutionMs;
            result->Statistics = LibraryNew<FrameStatistics>(*statistics);
        }
        HandOverConstantPages(call, *result);
        SubmitGradientRamps(call.FrameId);
    } else {
        // No result to execute or release: the frames begun end here.
        library.EndOpenSceneFrames(m_Id, call.FrameId, true, call.ScratchBegun);
        if (call.Arenas)
            call.Arenas->Return(call.FrameMemory);
    }
    ThreadScratchArena::SetSecondary(previousSecondary);

    if (call.CommandCount != 0)
        EndFrameResources(call.FrameId);
    TrimFrameAllocator();
    ThreadScratchArena::SetThird(previousThird);

    if (ThreadScratchArena* scope = ThreadScratchArena::Get())
        scope->Rewind(call.ScopeMark);
    ThreadScratchScope::Leave();
    return result;
}

void SceneImpl::TakeGivenBuffers(FrameProcessingCall& call, CommandBuffer** given, uint32_t count)
{
    // The library's own buffers are the only implementation a scene accepts.
    call.Buffers = static_cast<CommandBufferImpl**>(
        count && given
            ? ThreadScratchArena::Allocate(uint64_t(count) * sizeof(CommandBufferImpl*), alignof(CommandBufferImpl*))
            : nullptr);
    call.Count = call.Buffers ? count : 0;
    for (uint32_t i = 0; i < call.Count; ++i)
        call.Buffers[i] = static_cast<CommandBufferImpl*>(given[i]);
    call.CommandCount = CountFrameCommands(call.Buffers, call.Count);
}

void SceneImpl::BeginFrame(FrameProcessingCall& call)
{
    call.FrameId = call.Library.NextFrameId();
    SnapshotUserRenderTarget();
    {
        OwnedConditionalMutexLock lock(m_TargetMapLock, call.Locking);
        m_CurrentTargetCommands = nullptr;
    }
    m_CurrentFrameId = call.FrameId;
    call.Library.CreateLibrarySamplers();
}

// The texture frame always; with commands, the geometry ring's entry, the
// constant ring's advance and the scratch textures' frames.
void SceneImpl::BeginFrameResources(FrameProcessingCall& call)
{
    SceneLibrary& library = call.Library;
    library.GetTextureManager().BeginSceneFrame(m_Id, call.FrameId);
    if (call.CommandCount == 0)
        return;
    SceneTraceScope resourcesTrace(TraceBeginSceneFrameResources, m_Id, SceneTracePayload{}, 0x1ffff);
    m_GeometryRing.ResetCurrentEntry();
    if (m_DynamicBuffers) {
        ConditionalMutexLock lock(library.LibraryMutex(), call.Locking);
        m_DynamicBuffers->AdvanceFrame(RingSettingsFromCaps(library.Caps()), library.ResourceBuffer());
    }
    if (ScratchTextureManager* scratch = library.GetScratchTextureManager()) {
        call.ScratchBegun = true;
        scratch->BeginSceneFrame(m_Id, call.FrameId);
        scratch->BeginSceneFrame(ScratchTextureManager::AllScenes, call.FrameId);
    }
    if (PathsManager* paths = call.Library.GetPathsManager())
        paths->BeginSceneFrame(m_Id);
}

// Each top-level buffer in turn through one render context: its resource
// requests, then the frame pipeline of the buffers it draws, deepest first.
void SceneImpl::ProcessTopLevelBuffers(FrameProcessingCall& call, SceneBackendBuffers& result)
{
    SceneLibrary& library = call.Library;
    RenderContext* context = nullptr;
    for (uint32_t i = 0; i < call.Count; ++i) {
        if (!call.Buffers[i])
            continue;
        const uint64_t mark = ThreadScratchArena::GetMarker();
        FrameBufferLists lists;
        if (!CollectFrameBuffers(*call.Buffers[i], lists)) {
            LibraryLogger::LogAllocationFailure();
            continue;
        }
        const SceneTracePayload counts{
            {uint32_t(lists.StreamBytes), uint32_t(lists.Commands), uint32_t(lists.Requests), 0}};
        SceneTraceScope bufferTrace(TraceTopLevelBuffer, m_Id, counts, 0x20040);
        const uint64_t payload = 2 * lists.StreamBytes;
        const uint32_t headers = uint32_t(std::min<uint64_t>(5 * lists.Commands, 0xFFFFFFFFu));
        if (!context)
            context = ObtainRenderContext(library.GetBackendBufferPool(), payload, headers, call.FrameId,
                                          &library.FrameOutputs());
        else
            context->ResetForNextBuffer(payload, headers, call.FrameId, &library.FrameOutputs());
        if (!context) {
            LibraryLogger::LogAllocationFailure();
            break;
        }
        // A released frame's geometry storage, so that the lists do not grow
        // afresh with the draw count every frame.
        if (FrameDrawLists* output = context->DrawLists())
            library.FrameGeometries().Lend(output->Geometry);
        ApplyBufferResourceRequests(call, lists, *context);
        SortDeepestFirst(lists.Draw.Data(), lists.Draw.Size());
        // Buffers below a skipped entry only update pixels: their other
        // requests, destructions included, wait for a frame that draws them.
        for (const auto* list : {&lists.Draw, &lists.Referenced}) {
            for (CommandBufferImpl* buffer : *list)
                call.Drawn.PushBack(buffer);
        }
        context->ProcessFrame(library, *this, library.GetGlyphDrawer(), lists.Draw.Data(), lists.Draw.Size());
        if (FrameDrawLists* output = context->TakeDrawLists()) {
            if (!result.FrameLists.PushBack(output))
                LibraryDelete(output);
        }
        if (SceneLibrary::ProcessingCallback callback = library.GetProcessingCallback())
            callback(context, library.GetProcessingCallbackUser());
        ThreadScratchArena* scope = ThreadScratchArena::Get();
        if (scope)
            scope->Rewind(std::max(mark, call.ScopeMark));
    }
    if (context)
        context->Release();
}

void SceneImpl::ApplyBufferResourceRequests(FrameProcessingCall& call, FrameBufferLists& lists,
                                            RenderContext& context)
{
    OwnedMutex& resourceLock = call.Library.ResourceMutex();
    const bool owned = IsMutexOwnedByThisThread(resourceLock);
    std::optional<OwnedConditionalMutexLock> lock;
    if (!owned)
        lock.emplace(resourceLock, call.Locking);
    CheckMutexOwnedByThisThread(resourceLock, call.Locking);
    ApplyResourceRequests(*this, lists, context.Context().Resources());
    call.Library.GetTextureManager().ApplyResourceChangelog(m_Id, m_Images);
    if (PathsManager* paths = call.Library.GetPathsManager())
        paths->ApplyResourceChangelog(m_Id, m_Paths);
}

// The names and releases the frame writes, and what it hands over with the
// result: its frame memory, ring entry and open frames.
void SceneImpl::CompleteResult(FrameProcessingCall& call, SceneBackendBuffers& result)
{
    WriteNameCommands(*this, call.Buffers, call.Count, call.FrameId, result);
    WriteReleaseCommands(*this, call.Drawn, call.FrameId, result);
    result.RecordedCommands = uint32_t(call.CommandCount);
    result.FrameId = call.FrameId;
    result.FrameEnds = &call.Library;
    result.SceneId = m_Id;
    result.TextureFrameOpen = 1;
    result.ScratchFrameOpen = call.ScratchBegun ? 1 : 0;
    result.RingIndex = m_GeometryRing.CurrentIndex();
    result.FrameMemory = call.FrameMemory;
    result.FrameMemoryPool = call.Arenas;
    result.GeometryPool = &call.Library.FrameGeometries();
}

// The constant pages written this frame go with the result, as copies.
void SceneImpl::HandOverConstantPages(const FrameProcessingCall& call, SceneBackendBuffers& result)
{
    if (!m_DynamicBuffers || call.CommandCount == 0)
        return;
    result.ConstantCopies = m_DynamicBuffers->CopyPool();
    // One allocation for the list, whatever the page count; without it the
    // pushes below grow it (and free what they cannot keep).
    result.ConstantData.Reserve(m_DynamicBuffers->PagesWithData());
    m_DynamicBuffers->HandOverPages([&](const ConstantPage& page) {
        if (!result.ConstantData.PushBack(page))
            ReturnConstantCopy(result.ConstantCopies, page.Data);
    });
}

void SceneImpl::TrimFrameAllocator()
{
    if (!m_FrameAllocator)
        return;
    uint32_t kept = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < m_FrameAllocator->BlockEntryCount(); ++i) {
        const uint64_t size = m_FrameAllocator->Block(i).Size;
        if (size == 0 || sum >= m_FrameAllocatorKeepSize)
            break;
        sum += size;
        ++kept;
    }
    m_FrameAllocator->Recycle(kept);
}

} // namespace mirzel
