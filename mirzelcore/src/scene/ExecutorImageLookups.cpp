/*
 * Builds the ExecutorImages table for a scene's frame. Lambdas that cast the user pointer back to
 * the scene sit next to pointers to the library's samplers and pipeline table, and the back end's
 * resolve and flip switches.
 */
#include "scene/ExecutorImageLookups.h"

#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"

namespace mirzel {

ExecutorImages MakeExecutorImages(SceneImpl& scene, SceneLibrary& library, ResolvedTextureList* resolved,
                                  uint32_t defaultSamplerId)
{
    ExecutorImages images;
    images.User = &scene;
    // The lambdas capture nothing; each reaches the scene only through its `user` argument, which
    // comes from User.
    images.FindImage = [](void* user, int32_t imageId, TextureRecord& out) {
        return static_cast<SceneImpl*>(user)->FindImage(imageId, out);
    };
    images.FindRenderTargetImage = [](void* user, int32_t imageId, RenderTextureDesc& out) {
        return static_cast<SceneImpl*>(user)->FindRenderTargetImage(imageId, out);
    };
    images.TakeDrawnRenderTarget = [](void* user, int32_t imageId) {
        // Taking a drawn target erases its id from the scene's awaiting-resolve set and returns
        // what Erase returns.
        return static_cast<SceneImpl*>(user)->ImagesAwaitingResolve().Erase(uint32_t(imageId));
    };
    images.Samplers = &library.Samplers();
    images.Pipelines = &library.Pipelines().Table();
    images.DefaultSamplerId = defaultSamplerId;
    images.Resolved = resolved;
    images.ExplicitResolve = library.Caps().ResolvesMultisampledTargets;
    images.FlipsTextureY = library.Caps().FlipsTextureY;
    return images;
}

} // namespace mirzel
