#include "scene/SceneBackendBuffers.h"

#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "scene/FrameArenaPool.h"
#include "scene/FrameGeometryPool.h"
#include "scene/FrameOutputPool.h"
#include "scene/SceneLibrary.h"

#include <new>

namespace mirzel {

SceneBackendBuffers::~SceneBackendBuffers()
{
    if (FrameEnds)
        FrameEnds->EndOpenSceneFrames(SceneId, FrameId, TextureFrameOpen != 0, ScratchFrameOpen != 0);
    // Ids were taken and counted as created while processing; the back end
    // must see those creations even when this frame is never drawn.
    if (FrameEnds && !Executed) {
        for (FrameDrawLists* lists : FrameLists) {
            if (lists)
                FrameEnds->CarryUnexecutedResources(lists->Resources);
        }
        if (NameCommands)
            FrameEnds->CarryUnexecutedResources(*NameCommands);
        if (ReleaseCommands)
            FrameEnds->CarryUnexecutedResources(*ReleaseCommands);
        // The scene's own commands of this processing (composition textures
        // made, ring and constant-page releases) wait in the scene, which may
        // be gone by now: its next execution carries them.
        FrameEnds->NoteUnexecutedFrame(SceneId, FrameId);
    }
    for (FrameDrawLists* lists : FrameLists) {
        if (GeometryPool && lists)
            GeometryPool->Keep(lists->Geometry);
        if (OutputPool)
            OutputPool->KeepDrawLists(lists);
        else
            LibraryDelete(lists);
    }
    for (const ConstantPage& page : ConstantData)
        ReturnConstantCopy(ConstantCopies, page.Data);
    LibraryDelete(NameCommands);
    LibraryDelete(ReleaseCommands);
    LibraryDelete(Statistics);
    if (FrameMemoryPool)
        FrameMemoryPool->Return(FrameMemory);
    else if (FrameMemory)
        ThreadScratchArena::Destroy(FrameMemory);
}

bool SceneBackendBuffers::HasCommands() const
{
    return !FrameLists.Empty() || NameCommands || ReleaseCommands;
}

void SceneBackendBuffers::Release()
{
    FrameOutputPool* const pool = OutputPool;
    this->~SceneBackendBuffers();
    if (pool)
        pool->KeepResultMemory(this);
    else
        LibraryFree(this, alignof(SceneBackendBuffers));
}

SceneBackendBuffers* CreateSceneBackendBuffers(FrameOutputPool* pool)
{
    void* memory = pool ? pool->TakeResultMemory() : nullptr;
    if (!memory)
        memory = LibraryAllocate(sizeof(SceneBackendBuffers), alignof(SceneBackendBuffers));
    if (!memory)
        return nullptr;
    auto* result = new (memory) SceneBackendBuffers();
    result->OutputPool = pool;
    return result;
}

} // namespace mirzel
