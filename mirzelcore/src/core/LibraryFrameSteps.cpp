#include "core/LibraryImpl.h"
#include "recording/CommandBufferPool.h"
#include "resources/PathsManager.h"
#include "resources/ResourceTracing.h"
#include "resources/ScratchTextureManager.h"
#include "scene/BackendBufferPool.h"
#include "text/GlyphBufferManager.h"
#include "text/GlyphDrawer.h"
#include "threading/ConditionalMutexLock.h"

#include <mutex>

// The library's steps of a frame's submission (the order is the scene's,
// scene/FrameSubmission.cpp), and what frames released unexecuted leave.

namespace mirzel {
BackendResourceBuffer LibraryImpl::TakeLibraryResources()
{
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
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
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    m_CarriedResources.AppendCommandsOf(dropped);
}

BackendCommandContext* LibraryImpl::PrepareGlyphRendering()
{
    return m_GlyphDrawer ? m_GlyphDrawer->SwapRenderingDataAndPrepareGPUResources() : nullptr;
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
