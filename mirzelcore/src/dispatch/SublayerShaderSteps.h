#pragma once

#include "batching/LayerRecord.h"
#include "dispatch/SublayerRouting.h"
#include "execution/SublayerShaders.h"

namespace mirzel {

// The environment of a sublayer's shader steps as the routing sees it.
SublayerShaderEnvironment MakeSublayerShaderEnvironment(const SublayerRouting& routing);

// The command's shaders in their order (filter first, blend mode last),
// each reading what the one before produced; steps out of order are
// reported and skipped. Returns the filter's result: empty unless kept for
// later or composed by the host.
SublayerDrawDesc ApplySublayerShaders(ExecutorTarget& target, const SublayerRouting& routing,
                                      const DrawSublayerCommand& command, const LayerRecord& sublayer,
                                      bool requiresComposition, bool aheadOfTime);

} // namespace mirzel
