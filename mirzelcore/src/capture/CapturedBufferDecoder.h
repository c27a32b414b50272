#pragma once

#include <cstdint>

namespace mirzel {

class CaptureReader;
class CommandBuffersReplayObject;

// Rebuilds `count` captured command buffers from the cursor (at the first
// buffer descriptor) into the replay: every buffer ends up a root or linked
// into another rebuilt buffer, which owns it. False, after one message, on a
// damaged section; what was built is then owned by the replay all the same.
bool DecodeCapturedCommandBuffers(CaptureReader& cursor, uint32_t count, uint32_t version,
                                  CommandBuffersReplayObject& replay);

} // namespace mirzel
