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
// With an ahead-of-time `entry`: ahead of time, only a leading filter runs
// (a filter with shaders after it whole into its own intermediate, which the
// entry records); at the batch position the shaders after it run, reading
// that intermediate.
SublayerDrawDesc ApplySublayerShaders(ExecutorTarget& target, const SublayerRouting& routing,
                                      const DrawSublayerCommand& command, const LayerRecord& sublayer,
                                      bool requiresComposition, bool aheadOfTime,
                                      AheadOfTimeEntry* entry = nullptr);

} // namespace mirzel
