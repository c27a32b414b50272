/*
 * Turns the library's numeric format, vertex, index, comparison, sampler and stencil codes into
 * Direct3D 11 values, mostly through small lookup tables indexed by the library value. Each
 * function checks the bound before indexing and returns a fallback for anything out of range
 * (Unknown, 0, always, point, clamp or keep). Only the sampler, addressing and stencil
 * translations log that fallback.
 */
#include "d3d11/Dx11Formats.h"

#include "common/BackendLog.h"

namespace mirzel::dx11 {

DxgiFormat ToDxgiFormat(uint32_t pixelFormat)
{
    static constexpr DxgiFormat Head[12] = {
        DxgiFormat::R8G8B8A8Unorm, DxgiFormat::R16G16B16A16Float, DxgiFormat::R32G32B32A32Float, DxgiFormat::R8Unorm,
        DxgiFormat::R16Unorm,      DxgiFormat::BC1Unorm,          DxgiFormat::BC2Unorm,          DxgiFormat::BC3Unorm,
        DxgiFormat::BC4Unorm,      DxgiFormat::BC5Unorm,          DxgiFormat::BC6HSf16,          DxgiFormat::BC7Unorm,
    };
    // Values 0 to 11 index Head directly; 52 and 53 are the only other values with a format.
    if (pixelFormat < 12)
        return Head[pixelFormat];
    if (pixelFormat == 52)
        return DxgiFormat::R8G8B8A8UnormSrgb;
    if (pixelFormat == 53)
        return DxgiFormat::B8G8R8A8Unorm;
    return DxgiFormat::Unknown;
}

uint32_t VertexStride(uint32_t vertexType)
{
    static constexpr uint32_t Strides[5] = {32, 16, 4, 48, 52};
    // Indexed by type; a type of 5 or more gives 0 rather than reading past the table.
    return vertexType < 5 ? Strides[vertexType] : 0;
}

uint32_t IndexElementSize(uint32_t indexFormat)
{
    static constexpr uint32_t Sizes[3] = {1, 2, 4};
    return indexFormat < 3 ? Sizes[indexFormat] : 0;
}

uint32_t ToComparison(uint32_t comparison)
{
    // never, less, less-equal, greater, greater-equal, equal, not-equal
    static constexpr uint32_t Functions[7] = {1, 2, 4, 5, 7, 3, 6};
    constexpr uint32_t Always = 8;
    // The library order differs from the Direct3D order, so the table reorders: library 5 (equal)
    // becomes 3. Any value from 7 up becomes always, without a log.
    return comparison < 7 ? Functions[comparison] : Always;
}

SamplerFilter ToSamplerFilter(uint32_t filter)
{
    switch (filter) {
    case 0:
        return SamplerFilter::MinMagMipPoint;
    case 1:
        return SamplerFilter::MinMagLinearMipPoint;
    case 2:
        return SamplerFilter::MinMagMipLinear;
    default:
        BackendLog(5, "Unknown filter");
        return SamplerFilter::MinMagMipPoint;
    }
}

AddressMode ToAddressMode(uint32_t mode)
{
    switch (mode) {
    case 0:
        return AddressMode::Wrap;
    case 1:
        return AddressMode::Mirror;
    case 2:
        return AddressMode::Clamp;
    default:
        BackendLog(5, "Unknown addressing mode");
        return AddressMode::Clamp;
    }
}

uint32_t ToStencilOperation(uint32_t operation)
{
    // keep, zero, replace, invert, increment-saturate, decrement-saturate,
    // increment, decrement
    static constexpr uint32_t Operations[8] = {1, 2, 3, 6, 4, 5, 7, 8};
    constexpr uint32_t Keep = 1;
    // The same kind of reordering: library 3 (invert) becomes 6. Out-of-range values are logged
    // and become keep.
    if (operation < 8)
        return Operations[operation];
    BackendLog(5, "Unknown stencil op!");
    return Keep;
}

} // namespace mirzel::dx11
