/*
 * Library-side steps of a frame's submission, plus the bookkeeping for frames released without
 * executing. Shared buffers are handed over by swapping them with empty ones under the library
 * mutex. Unexecuted frames are queued per scene in push order and removed with
 * TakeUnexecutedFrame. Frame-end steps take the frame-end mutex around each manager's
 * EndSceneFrame.
 */
#include "core/LibraryImpl.h"
#include "logging/LibraryLogger.h"
#include "recording/CommandBufferPool.h"
#include "resources/PathsManager.h"
#include "resources/ResourceTracing.h"
#include "resources/ScratchTextureManager.h"
#include "scene/BackendBufferPool.h"
#include "text/GlyphBufferManager.h"
#include "text/GlyphDrawer.h"
#include "threading/ConditionalMutexLock.h"

#include <algorithm>
#include <mutex>

// The library's steps of a frame's submission (the order is the scene's,
// scene/FrameSubmission.cpp), and what frames released unexecuted leave.

namespace mirzel {

using Logging::LibraryLogger;
BackendResourceBuffer LibraryImpl::TakeLibraryResources()
{
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    BackendResourceBuffer taken;
    // Swapping with an empty local leaves the member empty and ready for new appends.
    taken.Swap(m_ResourceBuffer);
    return taken;
}

BackendResourceBuffer LibraryImpl::TakeCarriedResources()
{
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    BackendResourceBuffer taken;
    taken.Swap(m_CarriedResources);
    return taken;
}

void LibraryImpl::CarryUnexecutedResources(const BackendResourceBuffer& dropped)
{
    if (dropped.CommandCount() == 0)
        return;
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    m_CarriedResources.AppendCommandsOf(dropped);
}

void LibraryImpl::NoteUnexecutedFrame(uint32_t sceneId, uint64_t processing)
{
    // Always locks, whatever the locking switch says, unlike the take functions above.
    std::lock_guard lock(m_LibraryMutex);
    // A scene already gone took its commands with it.
    if (std::find(m_LiveScenes.begin(), m_LiveScenes.end(), sceneId) == m_LiveScenes.end())
        return;
    // A failed push only logs, so TakeUnexecutedFrame never returns that frame.
    if (!m_UnexecutedFrames.PushBack(UnexecutedFrame{sceneId, processing}))
        LibraryLogger::LogAllocationFailure();
}

// Locking wrapper. Callers that already hold m_LibraryMutex use the Locked variant instead.
bool LibraryImpl::TakeUnexecutedFrame(uint32_t sceneId, uint64_t before, uint64_t& processing)
{
    std::lock_guard lock(m_LibraryMutex);
    return TakeUnexecutedFrameLocked(sceneId, before, processing);
}

bool LibraryImpl::TakeUnexecutedFrameLocked(uint32_t sceneId, uint64_t before, uint64_t& processing)
{
    // Returns the first queued entry for the scene that is older than before. For the queue
    // (1,5),(2,6),(1,7) with scene 1 and before 7, it yields 5 and leaves (2,6),(1,7). The shift
    // keeps the remaining entries in push order.
    const uint32_t count = m_UnexecutedFrames.Size();
    for (uint32_t i = 0; i < count; ++i) {
        if (m_UnexecutedFrames[i].SceneId != sceneId || m_UnexecutedFrames[i].Processing >= before)
            continue;
        processing = m_UnexecutedFrames[i].Processing;
        for (uint32_t j = i + 1; j < count; ++j)
            m_UnexecutedFrames[j - 1] = m_UnexecutedFrames[j];
        m_UnexecutedFrames.Resize(count - 1);
        return true;
    }
    return false;
}

void LibraryImpl::EndOpenSceneFrames(uint32_t sceneId, uint64_t processing, bool textures, bool scratch)
{
    // Scratch ends are also skipped for scenes the texture manager does not know.
    if ((!textures && !scratch) || !m_TextureManager.HasScene(sceneId))
        return;
    std::lock_guard frameEnd(m_FrameEndMutex);
    if (textures)
        m_TextureManager.EndSceneFrame(sceneId, processing);
    if (scratch && m_ScratchTextureManager)
        m_ScratchTextureManager->EndSceneFrame(sceneId, processing);
}

BackendCommandContext* LibraryImpl::PrepareGlyphRendering(pyq::dyn_array_vector<ConstantPage, LibraryMemory>& constants,
                                                        BackendResourceBuffer& releases)
{
    BackendCommandContext* glyphs = nullptr;
    // Without a glyph drawer nothing is prepared and null is returned, leaving constants and
    // releases untouched.
    if (m_GlyphDrawer)
        m_GlyphDrawer->SwapRenderingDataAndPrepareGPUResources(constants, &glyphs, releases);
    return glyphs;
}

void LibraryImpl::CopyPathDataToGpu(uint64_t processing)
{
    if (m_PathsManager)
        m_PathsManager->CopyTesseletionsDataToGPU(processing);
}

void LibraryImpl::EndSubmittedFrame(uint32_t sceneId, uint64_t processing, bool drew)
{
    if (m_GlyphBufferManager)
        m_GlyphBufferManager->ReleaseUsedBuffers();
    {
        std::lock_guard frameEnd(m_FrameEndMutex);
        m_TextureManager.EndSceneFrame(sceneId, processing);
    }
    // Only frames that drew end their scratch frame, because that step ends the back end's
    // commands.
    if (drew)
        EndScratchFrame(sceneId, processing);
}

void LibraryImpl::EndScratchFrame(uint32_t sceneId, uint64_t processing)
{
    TraceFrameBegin(TraceEndScratchFrame, sceneId);
    if (m_ScratchTextureManager) {
        std::lock_guard frameEnd(m_FrameEndMutex);
        m_ScratchTextureManager->EndSceneFrame(sceneId, processing);
    }
    // Dereferences m_Backend without a check, so a back end must be attached.
    m_Backend->EndCommands();
    if (m_CommandBufferPool)
        m_CommandBufferPool->Trim();
    if (m_BackendBufferPool)
        m_BackendBufferPool->Trim();
    if (m_GlyphDrawer)
        m_GlyphDrawer->ReleaseImageUploads(processing);
    TraceFrameEnd(TraceEndScratchFrame, sceneId);
}

} // namespace mirzel
