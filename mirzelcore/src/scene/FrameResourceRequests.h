#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class CommandBufferImpl;
class SceneImpl;
class SceneBackendBuffers;
class BackendResourceBuffer;

// Every buffer of a processing call, in the frame scratch memory.
using FrameBufferList = pyq::dyn_array_vector<CommandBufferImpl*, SecondaryArenaMemory>;

// The buffers of one top-level buffer, breadth first: those it draws, and
// those below a skipped sublayer entry, which only update pixels.
struct FrameBufferLists {
    pyq::dyn_array_vector<CommandBufferImpl*, ScopeArenaMemory> Draw;
    pyq::dyn_array_vector<CommandBufferImpl*, ScopeArenaMemory> UpdateOnly;
    // Drawn inside the layers that reference them, not as layers of their own.
    pyq::dyn_array_vector<CommandBufferImpl*, ScopeArenaMemory> Referenced;
    uint64_t StreamBytes = 0;
    uint64_t Commands = 0;
    uint64_t Requests = 0;
};

// Records of the given buffers and every buffer below them, skipped sublayer
// entries left out. Needs a scratch scope.
uint64_t CountFrameCommands(CommandBufferImpl* const* buffers, uint32_t count);
// False when memory runs out.
bool CollectFrameBuffers(CommandBufferImpl& root, FrameBufferLists& lists);

// Applies the buffers' image requests in their fixed order (creations,
// creations with data, wraps, wrap changes, pixel updates; then the pixel
// updates of the update-only buffers) and empties the lists, so that a buffer
// processed twice applies them once. Pixel blocks stay with the buffers.
void ApplyResourceRequests(SceneImpl& scene, FrameBufferLists& lists, BackendResourceBuffer& resources);

// The result's name commands for the image names of the given buffers
// (nested buffers' names are not read).
void WriteNameCommands(SceneImpl& scene, CommandBufferImpl* const* buffers, uint32_t count, uint64_t frameId,
                       SceneBackendBuffers& result);
// The result's release commands for the destroyed images of every buffer of
// the frame; each id also leaves the set awaiting resolve. The lists are
// emptied.
void WriteReleaseCommands(SceneImpl& scene, FrameBufferList& buffers, uint64_t frameId, SceneBackendBuffers& result);

} // namespace mirzel
