#pragma once

#include "memory/MemorySources.h"
#include "resources/DynamicBuffers.h"
#include "scene/FrameDrawLists.h"
#include "scene/FrameRecordList.h"
#include "scene/FrameStatistics.h"

#include <cstdint>

namespace mirzel {

class ThreadScratchArena;
class FrameArenaPool;
class FrameGeometryPool;
class FrameOutputPool;
class SceneLibrary;

// A processed scene frame: what the render thread's execution hands to the
// back end. Made by scene processing (any thread), executed on the render
// thread, then released by the host through Release.
class SceneBackendBuffers {
public:
    SceneBackendBuffers() = default;
    virtual ~SceneBackendBuffers();
    SceneBackendBuffers(const SceneBackendBuffers&) = delete;
    SceneBackendBuffers& operator=(const SceneBackendBuffers&) = delete;

    // A frame list, a name-command buffer or a release-command buffer.
    virtual bool HasCommands() const;
    // Frees everything the result owns, then the result itself (its memory
    // and its draw lists go to OutputPool when there is one).
    virtual void Release();

    // Owned; one per top-level command buffer. Both lists live in the frame
    // memory once processing gives them it (FrameRecordList::UseArena).
    FrameRecordList<FrameDrawLists*> FrameLists;
    // The constant-buffer pages that received data, each owning its copy.
    FrameRecordList<ConstantPage> ConstantData;
    ConstantCopyPool* ConstantCopies = nullptr;       // where the copies return; null: freed
    BackendResourceBuffer* NameCommands = nullptr;    // owned; executed before rendering
    BackendResourceBuffer* ReleaseCommands = nullptr; // owned; executed after rendering
    FrameStatistics* Statistics = nullptr;            // owned copy
    ThreadScratchArena* FrameMemory = nullptr;        // owned; what the frame's records point into
    FrameArenaPool* FrameMemoryPool = nullptr;        // where FrameMemory returns; null: destroyed
    FrameGeometryPool* GeometryPool = nullptr;        // keeps the lists' geometry storage; null: freed
    FrameOutputPool* OutputPool = nullptr;            // keeps the lists and this object's memory; null: freed
    uint64_t FrameId = 0;                             // the processing number
    uint32_t RingIndex = 0;                           // the scene's geometry ring entry
    uint32_t RecordedCommands = 0;
    // The library whose texture-cache (and scratch) frame this processing
    // began. Execution ends them; releasing a frame never executed ends the
    // ones still open, so that what it lists as in use comes back.
    SceneLibrary* FrameEnds = nullptr;
    uint32_t SceneId = 0;
    uint8_t TextureFrameOpen = 0;
    uint8_t ScratchFrameOpen = 0;
    // Set when the execution took the resource commands.
    uint8_t Executed = 0;
};

// A new, empty result in memory kept by `pool` (which it returns to at its
// release) or from the library allocator; null when memory runs out.
SceneBackendBuffers* CreateSceneBackendBuffers(FrameOutputPool* pool = nullptr);

} // namespace mirzel
