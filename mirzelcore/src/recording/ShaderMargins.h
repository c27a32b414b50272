#pragma once

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class CommandBufferImpl;
class Shader;

// The room a sublayer's shaders need around its content: filters raise it to
// their extent (at least `minimum`), blend modes to `minimum`; other shaders
// add nothing. Scaled by `scale`.
Vec2 ComputeShaderMargin(Shader* const* shaders, uint64_t count, float minimum, Vec2 scale);

// ComputeShaderMargin of the buffer's entry in its parent's sublayer list,
// scaled by the buffer's transform; (0, 0) without a parent or an entry.
Vec2 ComputeSublayerShaderMargin(CommandBufferImpl& buffer, float minimum);

} // namespace mirzel
