#pragma once

#include "execution/ExecutorTarget.h"

#include <cstdint>

namespace mirzel {

class ScratchBufferManager;
class BackendResourceBuffer;
struct GlyphRun;

// What the text executor reads of the library: its predefined samplers of
// filter 0, 1 and 2 (address mode 2 both ways) and the caps' flip-v byte.
struct TextDrawInputs {
    uint32_t Samplers[3] = {InvalidBackendId, InvalidBackendId, InvalidBackendId};
    uint8_t FlipV = 0;
};

// Draws text draw `index` of the frame's text list: atlas and sampler bound
// in the slot of the runs' method, one data block with the outline data
// when outlined, one colour entry and packed word a run, and the quads of
// each group of runs reserved (kind 15). A run in another atlas texture than
// its group's starts a new group bound to that texture.
void ExecuteDrawText(ExecutorTarget& target, const TextDrawInputs& inputs, uint32_t index);

// Reserves four vertices and six 16-bit indices a glyph for `count` runs,
// one item a run; merges ranges of the same buffers. False (logged) when a
// run is empty, not addressable with 16-bit indices, or no room is had.
bool AllocateGlyphQuads(ScratchBufferManager& geometry, GlyphRun* const* runs, uint32_t count, DrawCallRecord& record,
                        BackendResourceBuffer& resources);

} // namespace mirzel
