/*
 * Geometry helpers for sublayer drawing: growing a rectangle by a margin, finding the margin a
 * sublayer's shaders need, projecting rectangle corners through a 4x4 matrix, and reading a pixel
 * format's bits per texel. ComputeSublayerShaderMargin looks the buffer up in its parent's
 * sublayer list. It passes at most three of that entry's shaders to ComputeShaderMargin, scaled by
 * the buffer's own transform.
 */
#include "dispatch/SceneUtilities.h"

#include "recording/CommandBufferImpl.h"
#include "recording/Shader.h"
#include "stream/PixelFormatBits.h"

#include <algorithm>
#include <cmath>

namespace mirzel {

Rect ExpandRect(const Rect& rect, Vec2 margin)
{
    return Rect{rect.X - margin.X, rect.Y - margin.Y, rect.Z, rect.Width + 2.0f * margin.X,
                rect.Height + 2.0f * margin.Y};
}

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
            // Once any filter has been seen, both values are at least minimum; e.g. minimum 2 and
            // extent (5, 1) give a = max(2, 5) = 5 and b = max(2, 1) = 2.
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
    // Only the first three shaders count, even when ShaderCount is larger.
    return ComputeShaderMargin(entry->Shaders, std::min<uint64_t>(entry->ShaderCount, 3), minimum,
                               GetMatrixScale(transform));
}

void TransformRectCorners(const Rect& rect, const Matrix4& m, Corner out[4])
{
    const float xs[4] = {rect.X, rect.X + rect.Width, rect.X + rect.Width, rect.X};
    const float ys[4] = {rect.Y, rect.Y, rect.Y + rect.Height, rect.Y + rect.Height};
    for (int i = 0; i < 4; ++i) {
        const float x = xs[i];
        const float y = ys[i];
        const float z = rect.Z;
        // Elements 12 to 15 form the row that yields w, and elements 3, 7 and 11 add the
        // translation to x, y and z.
        const float w = m.M[12] * x + m.M[13] * y + m.M[14] * z + m.M[15];
        // Guards the divisions below, so a corner with w exactly 0 comes out as all zeros rather
        // than infinities.
        if (w == 0.0f) {
            out[i] = Corner{0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        out[i] = Corner{(m.M[0] * x + m.M[1] * y + m.M[2] * z + m.M[3]) / w,
                        (m.M[4] * x + m.M[5] * y + m.M[6] * z + m.M[7]) / w,
                        (m.M[8] * x + m.M[9] * y + m.M[10] * z + m.M[11]) / w, w};
    }
}

uint32_t GetPixelFormatBitsPerPixel(PixelFormat format)
{
    return PixelFormatBitsPerTexel(uint32_t(format));
}

} // namespace mirzel
