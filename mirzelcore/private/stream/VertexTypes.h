#pragma once

#include <cstdint>

namespace mirzel {

// Vertex layouts the back ends know; the value is carried by
// BRC_CreateVertexBuffer and decides the stride of BC_SetVertexBuffers.
enum VertexType : uint32_t {
    VT_Standard = 0,
    VT_Path = 1,
    VT_Instance = 2,
    VT_Glyph = 3,
    VT_FillPathAtlas = 4,
};

// Bytes per vertex; 0 for a value outside the list.
constexpr uint32_t VertexStride(uint32_t vertexType)
{
    constexpr uint32_t strides[] = {32, 16, 4, 48, 52};
    return vertexType < 5 ? strides[vertexType] : 0;
}

} // namespace mirzel
