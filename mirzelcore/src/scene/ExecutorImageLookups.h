#pragma once

#include "execution/ExecutorImages.h"

namespace mirzel {

class SceneLibrary;
class SceneImpl;

// The image lookups of a scene's frame for the image executors: the scene's
// images then the library's, the scene's render targets awaiting a resolve,
// the library's samplers and pipelines and the back end's switches.
// `resolved` is the context's list of resolved textures (may be null);
// `defaultSamplerId` what SetPipeline puts in every sampler slot.
ExecutorImages MakeExecutorImages(SceneImpl& scene, SceneLibrary& library, ResolvedTextureList* resolved,
                                  uint32_t defaultSamplerId);

} // namespace mirzel
