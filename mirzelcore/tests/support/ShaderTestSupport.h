#pragma once

#include "recording/Shader.h"

namespace mirzel::testing {

// A paint object of `type` made without a manager: a filter with one blur
// entry of radius `firstValue` when that is not negative, a blend mode 0, a
// pattern of no image, a two-stop linear gradient (0, 0) to (10, 0), an empty custom effect; null
// for the other types.
inline Shader* MakeShaderOfType(ShaderType type, float firstValue = -1.0f)
{
    switch (type) {
    case ShaderType::Filter: {
        FilterEntry entry;
        entry.Kind = FilterBlur;
        entry.Values[0] = firstValue;
        return FilterShader::Create(&entry, firstValue >= 0.0f ? 1 : 0, false);
    }
    case ShaderType::Texture:
        return ShaderTexture::Create(nullptr, ShaderTextureDescription{});
    case ShaderType::BlendMode:
        return BlendModeShader::Create(0);
    case ShaderType::CustomEffect: {
        CustomEffectDescription desc;
        desc.Name = "effect";
        return CustomEffectShader::Create(desc);
    }
    case ShaderType::LinearTwoStops: {
        const float colors[8] = {1, 1, 0, 0, 1, 0, 0, 1};
        const float offsets[2] = {0, 1};
        const Vec2 points[2] = {{0, 0}, {10, 0}};
        GradientDescription desc;
        desc.Colors = colors;
        desc.Offsets = offsets;
        desc.StopCount = 2;
        return LinearGradientShader::Create(nullptr, points, desc);
    }
    default:
        return nullptr;
    }
}

} // namespace mirzel::testing
