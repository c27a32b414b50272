#pragma once

#include "execution/ExecutorTarget.h"
#include "resources/TextureManager.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class CustomEffectShader;
class SceneCustomEffectHandler;

// The scene's custom-effect handler and the user data given with it.
struct CustomEffectHost {
    SceneCustomEffectHandler* Handler = nullptr;
    uint64_t UserData = 0;
};

// A texture drawn through the engine's custom effect.
struct CustomEffectDraw {
    const TextureRecord* Source = nullptr;
    Rect SourceRect{}; // texture coordinates
    Rect Destination{};
    const CustomEffectShader* Effect = nullptr;
    int32_t PaintKind = 0;
    // 0 draws within the current scissor and with anti-aliased edges where
    // the paint kind wants them.
    int32_t Clipped = 0;
    CustomEffectHost Handler;
};

// Places one rectangle of geometry in the current target and state, then
// appends a BC_ExecuteCustomEffect per index range and calls the handler
// with it. Without the pipeline in the library's cache the handler is not
// called ("PSO not found!").
void DrawWithCustomPipeline(ExecutorTarget& target, const CustomEffectDraw& draw);

} // namespace mirzel
