#pragma once
// How the library's formats, types and descriptions become Direct3D 11
// values. Plain numbers, so the tables build and are tested on every system;
// Dx11FormatChecks.cpp ties them to the Windows headers.
#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel::dx11 {

// DXGI_FORMAT values the back end uses.
enum class DxgiFormat : uint32_t {
    Unknown = 0,
    R32G32B32A32Float = 2,
    R16G16B16A16Float = 10,
    R24G8Typeless = 44,
    D24UnormS8Uint = 45,
    X24TypelessG8Uint = 47,
    R8G8B8A8Unorm = 28,
    R8G8B8A8UnormSrgb = 29,
    R16Uint = 57,
    R32Uint = 42,
    R16Unorm = 56,
    R8Unorm = 61,
    BC1Unorm = 71,
    BC2Unorm = 74,
    BC3Unorm = 77,
    BC4Unorm = 80,
    BC5Unorm = 83,
    BC6HSf16 = 96,
    BC7Unorm = 98,
    B8G8R8A8Unorm = 87,
};

// D3D11_FILTER values of the three library filters.
enum class SamplerFilter : uint32_t { MinMagMipPoint = 0, MinMagLinearMipPoint = 0x14, MinMagMipLinear = 0x15 };
// D3D11_TEXTURE_ADDRESS_MODE values.
enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3 };

// The DXGI format of a PixelFormat value; Unknown for formats Direct3D 11
// cannot hold (ETC, EAC, ASTC, RGB8): creating such a texture fails.
DxgiFormat ToDxgiFormat(uint32_t pixelFormat);
// Vertex stride in bytes of a VertexType; 0 for unknown types.
uint32_t VertexStride(uint32_t vertexType);
// Bytes per index of an index format; 0 for unknown formats.
uint32_t IndexElementSize(uint32_t indexFormat);

// D3D11_COMPARISON_FUNC of a library comparison (anything unknown: always).
uint32_t ToComparison(uint32_t comparison);

// Translations that report an unknown value at level 5 and fall back.
SamplerFilter ToSamplerFilter(uint32_t filter);  // "Unknown filter" -> point
AddressMode ToAddressMode(uint32_t mode);        // "Unknown addressing mode" -> clamp
uint32_t ToStencilOperation(uint32_t operation); // "Unknown stencil op!" -> keep (D3D11_STENCIL_OP)

} // namespace mirzel::dx11
