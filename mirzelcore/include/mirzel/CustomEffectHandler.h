#pragma once

#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel {

// What a custom-effect draw tells the engine's handler besides its 312-byte
// record: the pipeline state bound for it, the index range of its geometry
// and the render target it draws into.
struct CustomEffectDrawInfo {
    uint32_t PipelineStateId;
    uint32_t IndexCount;
    uint32_t FirstIndex;
    uint32_t RenderTargetId;
    TextureDesc RenderTarget;
};

// The engine's handler of custom effects, given to a scene with its user data
// (Scene::SetHostPair1). Called while the scene processes its command buffers,
// once per geometry range of each custom-effect draw, after the draw's record
// was appended; `drawState` is the library's top draw state, borrowed.
class SceneCustomEffectHandler {
public:
    virtual ~SceneCustomEffectHandler() = default;
    virtual void ExecuteCustomEffect(const void* record, const CustomEffectDrawInfo& info, const void* drawState) = 0;
};

} // namespace mirzel
