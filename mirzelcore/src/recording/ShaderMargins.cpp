/*
 * Works out how far a sublayer's filter and blend-mode shaders reach past its content, and scales
 * that margin by the scale of the buffer's own transform.
 */
#include "recording/ShaderMargins.h"

#include "math/Matrix4.h"
#include "recording/CommandBufferImpl.h"
#include "recording/Shader.h"

#include <algorithm>
#include <cmath>

namespace mirzel {

// Each filter raises the running margin to its own extent, never below `minimum`. For example,
// with minimum 2 and filter margins (5, 1) the result is (5, 2); a blend mode alone would give (2,
// 2). Null entries are skipped, and with neither kind present the result is (0, 0).
Vec2 ComputeShaderMargin(Shader* const* shaders, uint64_t count, float minimum, Vec2 scale)
{
    float a = 0.0f;
    float b = 0.0f;
    for (uint64_t i = 0; i < count; ++i) {
        const Shader* shader = shaders[i];
        if (!shader)
            continue;
        if (shader->Type() == ShaderType::Filter) {
            const auto* filter = static_cast<const FilterShader*>(shader);
            const Vec2 extent{filter->MarginX(), filter->MarginY()};
            a = std::max(minimum, std::max(extent.X, a));
            b = std::max(minimum, std::max(extent.Y, b));
        } else if (shader->Type() == ShaderType::BlendMode) {
            a = std::max(a, minimum);
            b = std::max(b, minimum);
        }
    }
    return Vec2{a * scale.X, b * scale.Y};
}

Vec2 ComputeSublayerShaderMargin(CommandBufferImpl& buffer, float minimum)
{
    const CommandBufferImpl* parent = buffer.Parent();
    if (!parent)
        return Vec2{};
    const SublayerEntry* entry = parent->SublayerEntryOf(buffer);
    if (!entry)
        return Vec2{};
    Matrix4 transform;
    buffer.GetTransform(transform);
    // Only the first three shaders of the entry are taken into account.
    return ComputeShaderMargin(entry->Shaders, std::min<uint64_t>(entry->ShaderCount, 3), minimum,
                               GetMatrixScale(transform));
}

} // namespace mirzel
