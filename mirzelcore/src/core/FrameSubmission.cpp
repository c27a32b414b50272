/*
 * Runs one processed scene frame on the render thread in a fixed order: resources before
 * rendering, path and geometry uploads, the timed rendering pass, frame-end bookkeeping, then
 * resources after rendering. LibraryImpl hands over its shared resource buffers by moving them out
 * under the library mutex, so other threads can keep appending while the frame executes. Temporary
 * view and update lists come from the thread's scratch arena and are rewound when execution
 * returns. Texture and scratch frame ends run under the frame-end mutex, which EndOpenSceneFrames
 * also takes.
 */
#include "backend/BackendCommandContext.h"
#include "core/FrameViews.h"
#include "core/LibraryImpl.h"
#include "geometry/GenerateFrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "recording/CommandBufferPool.h"
#include "resources/PathsManager.h"
#include "resources/ResourceTracing.h"
#include "resources/ScratchTextureManager.h"
#include "scene/BackendBufferPool.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SubmissionScene.h"
#include "text/GlyphBufferManager.h"
#include "text/GlyphDrawer.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <atomic>
#include <chrono>
#include <mutex>

// The execution half of a scene frame: the fixed order in which a processed
// frame reaches the back end.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Phase numbers passed to ExecuteResourceCommands. The library uses 2 for teardown and 4 for
// typeface unloading.
constexpr uint32_t PhaseBeforeRendering = 0;
constexpr uint32_t PhaseAfterRendering = 1;

std::atomic<bool> s_CaptureGapLogged{false};
std::atomic<bool> s_UnexecutedUpdatesLogged{false};

// exchange returns the previous value, so across threads only the first caller to flip the flag
// logs.
void LogOnce(std::atomic<bool>& logged, const char* text)
{
    if (!logged.exchange(true, std::memory_order_relaxed))
        LibraryLogger::LogWarning(text);
}

// Gives back what the execution's temporary lists took from the scope arena
// once they are gone (declared before them, so destroyed after them).
class ScopeArenaRewind {
public:
    // Records the arena position at construction. The destructor rewinds to it only if the thread
    // still has an arena.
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

// steady_clock is monotonic, so differences stay non-negative even if the wall clock is changed.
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
    // An empty list skips both the back-end call and its trace markers.
    if (!views.Count())
        return;
    TraceFrameBegin(TraceResourceCommands, sceneId);
    backend.ExecuteResourceCommands(views.Views(), views.Count(), phase);
    TraceFrameEnd(TraceResourceCommands, sceneId);
}

// The rendering pass, timed when the frame keeps statistics: a GPU query
// around it (no new one while the back end owes answers to eight) and the
// wall-clock microseconds it took.
uint64_t ExecuteRenderingPass(RendererBackend& backend, GpuTimingQueryFifo& queries, uint32_t& queryCounter,
                              FrameStatistics* statistics, const BackendBufferViewList& rendering,
                              const ConstantBufferUpdate* updates, uint32_t updateCount, uint32_t sceneId)
{
    TraceFrameBegin(TraceRenderingCommands, sceneId);
    uint64_t startMicroseconds = 0;
    uint64_t endMicroseconds = 0;
    // Query id 0 means no query was begun. Real ids start at 1 because the counter is
    // pre-incremented.
    uint32_t queryId = 0;
    if (statistics) {
        startMicroseconds = NowMicroseconds();
        if (queries.CanStart()) {
            queryId = ++queryCounter;
            backend.BeginTimingQuery(queryId);
            // A failed push only logs. The query has already begun on the back end and is still
            // ended below.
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
        // Polling the oldest query after every pass lets the statistics carry the latest finished
        // GPU time together with its own frame tag, which can differ from FrameNumber.
        queries.PollOldest(backend);
        statistics->GpuFrameNumber = queries.LastFrameTag();
        statistics->GpuMs = queries.LastMilliseconds();
    }
    TraceFrameEnd(TraceRenderingCommands, sceneId);
    // Without statistics both stamps stay 0, so the result is 0.
    return endMicroseconds - startMicroseconds;
}

} // namespace

BackendResourceBuffer LibraryImpl::TakeLibraryResources()
{
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    // Reassigning after the move leaves the member as a fresh empty buffer rather than a
    // moved-from one, so producers can append to it right away.
    BackendResourceBuffer taken = std::move(m_ResourceBuffer);
    m_ResourceBuffer = BackendResourceBuffer();
    return taken;
}

BackendResourceBuffer LibraryImpl::TakeCarriedResources()
{
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    BackendResourceBuffer taken = std::move(m_CarriedResources);
    m_CarriedResources = BackendResourceBuffer();
    return taken;
}

void LibraryImpl::CarryUnexecutedResources(const BackendResourceBuffer& dropped)
{
    if (dropped.CommandCount() == 0)
        return;
    uint32_t leftOut = 0;
    {
        ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
        // AppendCommandsOf returns how many commands it could not carry. Those are only warned
        // about, and only once.
        leftOut = m_CarriedResources.AppendCommandsOf(dropped);
    }
    if (leftOut)
        LogOnce(s_UnexecutedUpdatesLogged, "Texture updates of a frame released unexecuted are not supported yet");
}

void LibraryImpl::ExecuteBackendBuffers(SubmissionScene& scene, SceneBackendBuffers* frame, FrameStatistics* out)
{
    CheckRenderThread("mirzel::LibraryImpl::ExecuteBackendBuffers");
    // Both a frame and a back end are required, and the log says which one is missing.
    if (!frame || !m_Backend) {
        LibraryLogger::LogAssert(frame ? "Executing a frame without a backend!" : "Executing a missing frame!");
        return;
    }
    // The scratch scope is opened before the rewind marker is taken. Because locals are destroyed
    // in reverse order, the rewind runs before the scope closes.
    ThreadScratchScope scratchScope;
    const ScopeArenaRewind temporaryLists;
    RendererBackend& backend = *m_Backend;
    const uint32_t sceneId = scene.SceneId();
    const uint64_t processing = frame->FrameId;
    const bool hasWork = frame->HasCommands();
    FrameStatistics* statistics = frame->Statistics;
    // Texture states are tracked only when the back end's caps ask for it. Otherwise the view
    // lists receive null.
    IdHashMap<TextureState>* textureStates = m_Caps.TracksResourceStates ? &m_TextureStates : nullptr;
    TraceFrameBegin(TraceExecuteBackendBuffers, sceneId);

    // The glyph drawer's passes and constant pages go ahead of the frame's.
    BackendCommandContext* glyphs = nullptr;
    pyq::dyn_array_vector<ConstantPage, LibraryMemory> glyphConstants;
    BackendResourceBuffer glyphReleases;
    // Glyph data is swapped in only for frames that draw. Otherwise glyphs stays null and no glyph
    // pass is added.
    if (hasWork && m_GlyphDrawer)
        m_GlyphDrawer->SwapRenderingDataAndPrepareGPUResources(glyphConstants, &glyphs, glyphReleases);

    // The views, the updates and the transition buffers live in the scope
    // arena, sized once from the command lists.
    const uint32_t listCount = frame->FrameLists.Size();
    BackendBufferViewList rendering(textureStates);
    // There is one slot per command list plus one for the glyph pass. A failed reservation is
    // logged and filling goes on anyway.
    if (!rendering.Reserve(listCount + 1))
        LibraryLogger::LogAllocationFailure();
    if (glyphs)
        rendering.AddBuffer(glyphs->Commands(), statistics);
    for (FrameDrawLists* lists : frame->FrameLists)
        rendering.AddBuffer(lists->Commands, statistics);
    pyq::dyn_array_vector<ConstantBufferUpdate, ScopeArenaMemory> updates;
    // Glyph constant pages come first, then the frame's pages. Each loop stops at its first failed
    // push.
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
    BackendResourceBuffer carried = TakeCarriedResources();
    BackendResourceBuffer sceneTarget = scene.TakeTargetResourceCommands(processing);
    BackendResourceBuffer libraryBefore = TakeLibraryResources();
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

    if (m_PathsManager)
        m_PathsManager->CopyTesseletionsDataToGPU(processing);

    if (hasWork) {
        // Geometry is generated and the ring's buffers are unmapped under the frame-end mutex.
        // Every list writes into the geometry set chosen by the frame's ring index, which may be
        // null.
        std::lock_guard frameEnd(m_FrameEndMutex);
        GeometryBufferSet* set = scene.GeometrySet(frame->RingIndex);
        for (FrameDrawLists* lists : frame->FrameLists)
            GenerateFrameGeometry(lists->Geometry, set, backend);
        if (set)
            UnmapGeometryBuffers(*set, backend);
    }

    uint64_t executionMicroseconds = 0;
    // Rendering runs only when the frame has commands. The BeginCommands inside it is paired with
    // the EndCommands in EndScratchFrame, which is gated on hasWork the same way below.
    if (hasWork)
        executionMicroseconds = ExecuteRenderingPass(backend, scene.TimingQueries(), m_TimingQueryCounter, statistics,
                                                     rendering, updates.Data(), updates.Size(), sceneId);

    // Any pending capture receiver is taken and dropped, with a single warning.
    if (scene.TakeBackendCaptureReceiver())
        LogOnce(s_CaptureGapLogged, "Backend capture is not supported yet");

    if (m_GlyphBufferManager)
        m_GlyphBufferManager->ReleaseUsedBuffers();
    {
        // The texture frame ends even for frames without work. Clearing TextureFrameOpen records
        // that this step is done.
        std::lock_guard frameEnd(m_FrameEndMutex);
        m_TextureManager.EndSceneFrame(sceneId, processing);
        frame->TextureFrameOpen = 0;
    }
    if (hasWork) {
        EndScratchFrame(processing, scene);
        frame->ScratchFrameOpen = 0;
    }

    BackendResourceBuffer sceneRelease = scene.TakeKeyedResourceCommands(processing);
    // The library buffer is taken a second time here, so commands appended to it during rendering
    // run in the after phase.
    BackendResourceBuffer libraryAfter = TakeLibraryResources();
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
        // Converts microseconds to milliseconds, so 16500 becomes 16.5. The copy to out happens
        // only when the frame keeps statistics.
        statistics->ExecutionMs = float(executionMicroseconds) / 1000.0f;
        if (out)
            *out = *statistics;
    }
    // Cleanup after both phases: the scene's target commands for this frame are released, the
    // glyph context is destroyed and the glyph constant pages are returned.
    scene.ReleaseTargetResourceCommands(processing);
    GlyphDrawer::DestroyHandedOverContext(glyphs);
    for (const ConstantPage& page : glyphConstants)
        ReturnConstantCopy(nullptr, page.Data);
    // Traced while the temporary lists still occupy the arena, before the rewind at return.
    if (ThreadScratchArena* arena = ThreadScratchArena::Get())
        TraceFrameValue(TraceScratchArenaSize, uint32_t(arena->GetPosition()));
    TraceFrameEnd(TraceExecuteBackendBuffers, sceneId);
}

void LibraryImpl::EndOpenSceneFrames(uint32_t sceneId, uint64_t processing, bool textures, bool scratch)
{
    // Nothing happens when neither end is asked for or when the texture manager does not know the
    // scene. The scratch end is gated on that same check.
    if ((!textures && !scratch) || !m_TextureManager.HasScene(sceneId))
        return;
    std::lock_guard frameEnd(m_FrameEndMutex);
    if (textures)
        m_TextureManager.EndSceneFrame(sceneId, processing);
    if (scratch && m_ScratchTextureManager)
        m_ScratchTextureManager->EndSceneFrame(sceneId, processing);
}

void LibraryImpl::EndScratchFrame(uint64_t processing, SubmissionScene& scene)
{
    TraceFrameBegin(TraceEndScratchFrame, scene.SceneId());
    if (m_ScratchTextureManager) {
        std::lock_guard frameEnd(m_FrameEndMutex);
        m_ScratchTextureManager->EndSceneFrame(scene.SceneId(), processing);
    }
    // Dereferences m_Backend without a check, so a back end must be attached.
    // ExecuteBackendBuffers verifies this before calling.
    m_Backend->EndCommands();
    // Pools are trimmed and this processing id's glyph image uploads are released only after the
    // back end's commands have ended.
    if (m_CommandBufferPool)
        m_CommandBufferPool->Trim();
    if (m_BackendBufferPool)
        m_BackendBufferPool->Trim();
    if (m_GlyphDrawer)
        m_GlyphDrawer->ReleaseImageUploads(processing);
    TraceFrameEnd(TraceEndScratchFrame, scene.SceneId());
}

} // namespace mirzel
