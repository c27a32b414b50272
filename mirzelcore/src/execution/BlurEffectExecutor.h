#pragma once

#include "execution/BlurPass.h"
#include "execution/ImageRectExecutor.h"
#include "recording/RecordedStructureCommands.h"

#include <cstdint>

namespace mirzel {

// The layer a blur effect blurs: the render-target image it draws into and
// where its pixels lie in that image's texture.
struct BlurEffectLayer {
    int32_t ImageId = -1;
    ImageRectLayer Layer;
};

// Blurs the layer's image in place, all of the layer's area or the
// record's rectangle, by the record's width on both axes. A layer without a
// render-target image logs "Unable to find image for blur: " and draws
// nothing.
void ExecuteApplyBlurEffect(ExecutorTarget& target, const BlurPassEnvironment& environment,
                            const BlurEffectLayer& layer, const ApplyBlurEffectCommand& command);
void ExecuteApplyBlurEffect(ExecutorTarget& target, const BlurPassEnvironment& environment,
                            const BlurEffectLayer& layer, const ApplyBlurEffectInRectCommand& command);

} // namespace mirzel
