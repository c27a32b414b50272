#include "scene/FrameSubmission.h"

#include "backend/BackendCommandContext.h"
#include "geometry/GenerateFrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "resources/GeometryBuffers.h"
#include "resources/ResourceTracing.h"
#include "scene/FrameViews.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneLibrary.h"
#include "scene/SubmissionScene.h"
#include "text/GlyphDrawer.h"
#include "threading/RenderThread.h"

#include <atomic>
#include <chrono>
#include <mutex>

// The execution half of a scene frame: the fixed order in which a processed
// frame reaches the back end.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t PhaseBeforeRendering = 0;
constexpr uint32_t PhaseAfterRendering = 1;

// Gives back what the execution's temporary lists took from the scope arena
// once they are gone (declared before them, so destroyed after them).
class ScopeArenaRewind {
public:
    ScopeArenaRewind()
        : m_Marker(ThreadScratchArena::GetMarker())
    {
    }
    ~ScopeArenaRewind()
    {
        if (ThreadScratchArena* arena = ThreadScratchArena::Get())
            arena->Rewind(m_Marker);
    }
    ScopeArenaRewind(const ScopeArenaRewind&) = delete;
    ScopeArenaRewind& operator=(const ScopeArenaRewind&) = delete;

private:
    uint64_t m_Marker;
};

uint64_t NowMicroseconds()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Executes `views` as one resource phase, traced; nothing when empty.
void ExecuteResourcePhase(RendererBackend& backend, const BackendBufferViewList& views, uint32_t phase,
                          uint32_t sceneId)
{
    if (!views.Count())
        return;
    TraceFrameBegin(TraceResourceCommands, sceneId);
    backend.ExecuteResourceCommands(views.Views(), views.Count(), phase);
    TraceFrameEnd(TraceResourceCommands, sceneId);
}

// The rendering pass, timed when the frame keeps statistics: a GPU query
// around it (no new one while the back end owes answers to eight) and the
// wall-clock microseconds it took.
uint64_t ExecuteRenderingPass(RendererBackend& backend, SceneLibrary& library, GpuTimingQueryFifo& queries,
                              FrameStatistics* statistics, const BackendBufferViewList& rendering,
                              const ConstantBufferUpdate* updates, uint32_t updateCount, uint32_t sceneId)
{
    TraceFrameBegin(TraceRenderingCommands, sceneId);
    uint64_t startMicroseconds = 0;
    uint64_t endMicroseconds = 0;
    uint32_t queryId = 0;
    if (statistics) {
        startMicroseconds = NowMicroseconds();
        if (queries.CanStart()) {
            queryId = library.NextTimingQueryId();
            backend.BeginTimingQuery(queryId);
            if (!queries.Push(statistics->FrameNumber, queryId))
                LibraryLogger::LogAllocationFailure();
        }
    }
    backend.BeginCommands();
    backend.ExecuteRenderingCommands(rendering.Views(), rendering.Count(), updates, updateCount);
    if (statistics) {
        endMicroseconds = NowMicroseconds();
        if (queryId)
            backend.EndTimingQuery(queryId);
        queries.PollOldest(backend);
        statistics->GpuFrameNumber = queries.LastFrameTag();
        statistics->GpuMs = queries.LastMilliseconds();
    }
    TraceFrameEnd(TraceRenderingCommands, sceneId);
    return endMicroseconds - startMicroseconds;
}

// The scene's resource commands of its frames released unexecuted join what
// those frames carried, in the order execution would have run them. Only
// frames processed before this one: a later frame's releases would destroy
// what this one still draws with.
void CarryUnexecutedSceneCommands(SceneLibrary& library, SubmissionScene& scene, uint64_t processing)
{
    uint64_t dropped = 0;
    while (library.TakeUnexecutedFrame(scene.SceneId(), processing, dropped)) {
        library.CarryUnexecutedResources(scene.TakeTargetResourceCommands(dropped));
        library.CarryUnexecutedResources(scene.TakeKeyedResourceCommands(dropped));
        scene.ReleaseTargetResourceCommands(dropped);
    }
}

} // namespace

void SubmitFrame(SceneLibrary& library, SubmissionScene& scene, SceneBackendBuffers* frame, FrameStatistics* out)
{
    CheckRenderThread("mirzel::LibraryImpl::ExecuteBackendBuffers");
    RendererBackend* const backendPointer = library.GetBackend();
    if (!frame || !backendPointer) {
        LibraryLogger::LogAssert(frame ? "Executing a frame without a backend!" : "Executing a missing frame!");
        return;
    }
    ThreadScratchScope scratchScope;
    const ScopeArenaRewind temporaryLists;
    RendererBackend& backend = *backendPointer;
    const uint32_t sceneId = scene.SceneId();
    const uint64_t processing = frame->FrameId;
    const bool hasWork = frame->HasCommands();
    FrameStatistics* statistics = frame->Statistics;
    IdHashMap<TextureState>* textureStates = library.TrackedTextureStates();
    TraceFrameBegin(TraceExecuteBackendBuffers, sceneId);

    // The glyph drawer's passes and constant pages go ahead of the frame's.
    pyq::dyn_array_vector<ConstantPage, LibraryMemory> glyphConstants;
    BackendResourceBuffer glyphReleases;
    BackendCommandContext* glyphs = hasWork ? library.PrepareGlyphRendering(glyphConstants, glyphReleases) : nullptr;

    // The views, the updates and the transition buffers live in the scope
    // arena, sized once from the command lists.
    const uint32_t listCount = frame->FrameLists.Size();
    BackendBufferViewList rendering(textureStates);
    if (!rendering.Reserve(listCount + 1))
        LibraryLogger::LogAllocationFailure();
    if (glyphs)
        rendering.AddBuffer(glyphs->Commands(), statistics);
    for (FrameDrawLists* lists : frame->FrameLists)
        rendering.AddBuffer(lists->Commands, statistics);
    pyq::dyn_array_vector<ConstantBufferUpdate, ScopeArenaMemory> updates;
    if (!updates.Reserve(glyphConstants.Size() + frame->ConstantData.Size()))
        LibraryLogger::LogAllocationFailure();
    for (const ConstantPage& page : glyphConstants) {
        if (!updates.PushBack(ConstantBufferUpdate{page.Id, 0, page.Data, page.Used}))
            break;
    }
    for (const ConstantPage& page : frame->ConstantData) {
        if (!updates.PushBack(ConstantBufferUpdate{page.Id, 0, page.Data, page.Used}))
            break;
    }

    // Phase 0. The scene's and the library's buffers are moved out so that
    // the next frame's processing can go on appending meanwhile.
    frame->Executed = 1;
    CarryUnexecutedSceneCommands(library, scene, processing);
    BackendResourceBuffer carried = library.TakeCarriedResources();
    BackendResourceBuffer sceneTarget = scene.TakeTargetResourceCommands(processing);
    BackendResourceBuffer libraryBefore = library.TakeLibraryResources();
    BackendBufferViewList before(textureStates);
    // What frames released unexecuted left (they came first), the command
    // lists' resources, the scene's, the library's and the names.
    if (!before.Reserve(listCount + 4))
        LibraryLogger::LogAllocationFailure();
    before.AddResources(carried);
    for (FrameDrawLists* lists : frame->FrameLists)
        before.AddResources(lists->Resources);
    before.AddResources(sceneTarget);
    before.AddResources(libraryBefore);
    if (frame->NameCommands)
        before.AddResources(*frame->NameCommands);
    ExecuteResourcePhase(backend, before, PhaseBeforeRendering, sceneId);

    library.CopyPathDataToGpu(processing);

    if (hasWork) {
        std::lock_guard frameEnd(library.FrameEndMutex());
        GeometryBufferSet* set = scene.GeometrySet(frame->RingIndex);
        for (FrameDrawLists* lists : frame->FrameLists)
            GenerateFrameGeometry(lists->Geometry, set, backend);
        if (set)
            UnmapGeometryBuffers(*set, backend);
    }

    uint64_t executionMicroseconds = 0;
    if (hasWork)
        executionMicroseconds = ExecuteRenderingPass(backend, library, scene.TimingQueries(), statistics, rendering,
                                                     updates.Data(), updates.Size(), sceneId);

    // Before EndSubmittedFrame, which ends the back end's commands. A frame
    // with nothing rendered leaves the request for the next one.
    if (hasWork) {
        if (BackendCaptureReceiver* receiver = scene.TakeBackendCaptureReceiver())
            scene.DeliverBackendCapture(*receiver, rendering.Views(), rendering.Count(), updates.Data(),
                                        updates.Size());
    }

    library.EndSubmittedFrame(sceneId, processing, hasWork);
    frame->TextureFrameOpen = 0;
    if (hasWork)
        frame->ScratchFrameOpen = 0;

    BackendResourceBuffer sceneRelease = scene.TakeKeyedResourceCommands(processing);
    BackendResourceBuffer libraryAfter = library.TakeLibraryResources();
    BackendBufferViewList after(textureStates);
    // The release commands, the glyphs', the scene's and the library's.
    if (!after.Reserve(4))
        LibraryLogger::LogAllocationFailure();
    if (frame->ReleaseCommands)
        after.AddResources(*frame->ReleaseCommands);
    after.AddResources(glyphReleases);
    after.AddResources(sceneRelease);
    after.AddResources(libraryAfter);
    ExecuteResourcePhase(backend, after, PhaseAfterRendering, sceneId);

    if (statistics) {
        statistics->ExecutionMs = float(executionMicroseconds) / 1000.0f;
        if (out)
            *out = *statistics;
    }
    scene.ReleaseTargetResourceCommands(processing);
    scene.KeepSpentResourceCommands(std::move(sceneTarget), std::move(sceneRelease));
    GlyphDrawer::DestroyHandedOverContext(glyphs);
    for (const ConstantPage& page : glyphConstants)
        ReturnConstantCopy(nullptr, page.Data);
    if (ThreadScratchArena* arena = ThreadScratchArena::Get())
        TraceFrameValue(TraceScratchArenaSize, uint32_t(arena->GetPosition()));
    TraceFrameEnd(TraceExecuteBackendBuffers, sceneId);
}

} // namespace mirzel
