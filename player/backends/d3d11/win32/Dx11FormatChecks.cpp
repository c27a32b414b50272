// The back end's plain-number tables against the Windows headers: a value
// that drifts from the headers fails the Windows build.
#include "d3d11/Dx11Formats.h"

#include <d3d11.h>
#include <dxgiformat.h>

namespace mirzel::dx11 {
namespace {

// Compares through uint32_t so that a scoped enum and a plain Windows enum can be checked against
// each other; constexpr lets static_assert use it.
constexpr bool Same(DxgiFormat ours, DXGI_FORMAT theirs)
{
    return static_cast<uint32_t>(ours) == static_cast<uint32_t>(theirs);
}

// Each assert ties one DxgiFormat enumerator to the DXGI value of the same name, so a new or
// edited enumerator must carry the header's number or the build stops.
static_assert(Same(DxgiFormat::Unknown, DXGI_FORMAT_UNKNOWN));
static_assert(Same(DxgiFormat::R32G32B32A32Float, DXGI_FORMAT_R32G32B32A32_FLOAT));
static_assert(Same(DxgiFormat::R16G16B16A16Float, DXGI_FORMAT_R16G16B16A16_FLOAT));
static_assert(Same(DxgiFormat::R24G8Typeless, DXGI_FORMAT_R24G8_TYPELESS));
static_assert(Same(DxgiFormat::D24UnormS8Uint, DXGI_FORMAT_D24_UNORM_S8_UINT));
static_assert(Same(DxgiFormat::X24TypelessG8Uint, DXGI_FORMAT_X24_TYPELESS_G8_UINT));
static_assert(Same(DxgiFormat::R8G8B8A8Unorm, DXGI_FORMAT_R8G8B8A8_UNORM));
static_assert(Same(DxgiFormat::R8G8B8A8UnormSrgb, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB));
static_assert(Same(DxgiFormat::R16Uint, DXGI_FORMAT_R16_UINT));
static_assert(Same(DxgiFormat::R32Uint, DXGI_FORMAT_R32_UINT));
static_assert(Same(DxgiFormat::R16Unorm, DXGI_FORMAT_R16_UNORM));
static_assert(Same(DxgiFormat::R8Unorm, DXGI_FORMAT_R8_UNORM));
static_assert(Same(DxgiFormat::BC1Unorm, DXGI_FORMAT_BC1_UNORM));
static_assert(Same(DxgiFormat::BC2Unorm, DXGI_FORMAT_BC2_UNORM));
static_assert(Same(DxgiFormat::BC3Unorm, DXGI_FORMAT_BC3_UNORM));
static_assert(Same(DxgiFormat::BC4Unorm, DXGI_FORMAT_BC4_UNORM));
static_assert(Same(DxgiFormat::BC5Unorm, DXGI_FORMAT_BC5_UNORM));
static_assert(Same(DxgiFormat::BC6HSf16, DXGI_FORMAT_BC6H_SF16));
static_assert(Same(DxgiFormat::BC7Unorm, DXGI_FORMAT_BC7_UNORM));
static_assert(Same(DxgiFormat::B8G8R8A8Unorm, DXGI_FORMAT_B8G8R8A8_UNORM));

// Sampler filters and address modes are cast and compared the same way, so their numbers can be
// passed to Direct3D without translation.
static_assert(uint32_t(SamplerFilter::MinMagMipPoint) == D3D11_FILTER_MIN_MAG_MIP_POINT);
static_assert(uint32_t(SamplerFilter::MinMagLinearMipPoint) == D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT);
static_assert(uint32_t(SamplerFilter::MinMagMipLinear) == D3D11_FILTER_MIN_MAG_MIP_LINEAR);
static_assert(uint32_t(AddressMode::Wrap) == D3D11_TEXTURE_ADDRESS_WRAP);
static_assert(uint32_t(AddressMode::Mirror) == D3D11_TEXTURE_ADDRESS_MIRROR);
static_assert(uint32_t(AddressMode::Clamp) == D3D11_TEXTURE_ADDRESS_CLAMP);

// Here the headers' own constants are pinned to the numbers 1 to 8 in order, so code that carries
// comparison functions as plain numbers in that range stays valid only while this holds.
static_assert(D3D11_COMPARISON_NEVER == 1 && D3D11_COMPARISON_LESS == 2 && D3D11_COMPARISON_EQUAL == 3 &&
              D3D11_COMPARISON_LESS_EQUAL == 4 && D3D11_COMPARISON_GREATER == 5 && D3D11_COMPARISON_NOT_EQUAL == 6 &&
              D3D11_COMPARISON_GREATER_EQUAL == 7 && D3D11_COMPARISON_ALWAYS == 8);
// Stencil operations get the same check: the eight constants must keep the values 1 to 8 in this
// order.
static_assert(D3D11_STENCIL_OP_KEEP == 1 && D3D11_STENCIL_OP_ZERO == 2 && D3D11_STENCIL_OP_REPLACE == 3 &&
              D3D11_STENCIL_OP_INCR_SAT == 4 && D3D11_STENCIL_OP_DECR_SAT == 5 && D3D11_STENCIL_OP_INVERT == 6 &&
              D3D11_STENCIL_OP_INCR == 7 && D3D11_STENCIL_OP_DECR == 8);

} // namespace
} // namespace mirzel::dx11
