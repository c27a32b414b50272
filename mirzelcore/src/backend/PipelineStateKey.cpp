/*
 * Gives pipeline descriptions the equality and hash that the pipeline cache keys on, plus the
 * default and depth-stencil forms the back end starts from. Equality and hash are kept in step:
 * every field the hash reads is one the equality compares exactly, and the depth-bias floats
 * compared with a tolerance stay out of the hash, so equal descriptions hash alike.
 * DefaultPipelineStateDesc fills a fresh description, and SetCanonicalDepthStencil rewrites only
 * its depth-stencil part.
 */
#include "backend/PipelineStateKey.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

constexpr float ToleranceOfBiases = 1e-5f;

bool SameFloat(float a, float b)
{
    // With == alone a NaN field would be unequal to itself; the bit test lets a description
    // holding NaN match its own copy, while -0.0 and +0.0 match through ==.
    return a == b || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool SameFloats(const float* a, const float* b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!SameFloat(a[i], b[i]))
            return false;
    }
    return true;
}

// Depth bias values within 1e-5 count as equal, e.g. 0.1 and 0.100005.
bool NearFloat(float a, float b)
{
    return SameFloat(a, b) || std::fabs(a - b) <= ToleranceOfBiases;
}

// u32 fields: the product in 32-bit signed arithmetic (wrapping), widened
// with its sign.
uint64_t Signed32Term(uint32_t value, uint32_t weight)
{
    // e.g. value 0xFFFFFFFF with weight 7919 wraps to -7919 as int32 and widens to 2^64 - 7919, so
    // all-ones ids add as a small negative number.
    return uint64_t(int64_t(int32_t(value * weight)));
}

uint64_t Byte64Term(uint8_t value, uint64_t weight)
{
    return uint64_t(value) * weight;
}

// -0.0 and +0.0 hash alike.
uint64_t FloatBits(float value)
{
    // Adding +0.0 turns -0.0 into +0.0 and leaves other non-NaN values unchanged, so zeros that
    // SameFloat matches through == hash alike.
    return std::bit_cast<uint32_t>(value + 0.0f);
}

// f x 1000 through a signed 64-bit integer; values the integer cannot hold
// (NaN included) count 0, so that no conversion is undefined.
uint64_t ThousandthsTerm(float value)
{
    // e.g. 1.0 adds 1000 and 0.25 adds 250; parts of a thousandth are truncated toward zero.
    const double scaled = double(value) * 1000.0;
    // Written negated so that NaN, which fails both comparisons, also counts 0.
    if (!(scaled > -9.2e18 && scaled < 9.2e18))
        return 0;
    return uint64_t(int64_t(scaled));
}

} // namespace

bool PipelineStateDescEqual(const PipelineStateDesc& a, const PipelineStateDesc& b)
{
    // The flag picks which shader pair counts: with it set only the alternative ids are compared,
    // without it only the main ids.
    if (a.UsesAlternativeShaders != b.UsesAlternativeShaders)
        return false;
    if (a.UsesAlternativeShaders) {
        if (a.AlternativeVertexShader != b.AlternativeVertexShader ||
            a.AlternativePixelShader != b.AlternativePixelShader)
            return false;
    } else if (a.VertexShader != b.VertexShader || a.PixelShader != b.PixelShader) {
        return false;
    }
    // Stencil arrays compare bytewise; every float except the two depth biases goes through
    // SameFloat.
    return a.BlendEnable == b.BlendEnable && a.SrcColorBlend == b.SrcColorBlend &&
           a.DestColorBlend == b.DestColorBlend && a.ColorBlendOp == b.ColorBlendOp &&
           a.SrcAlphaBlend == b.SrcAlphaBlend && a.DestAlphaBlend == b.DestAlphaBlend &&
           a.AlphaBlendOp == b.AlphaBlendOp && SameFloats(a.BlendConstants, b.BlendConstants, 4) &&
           a.DepthComparison == b.DepthComparison && SameFloat(a.DepthRangeNear, b.DepthRangeNear) &&
           SameFloat(a.DepthRangeFar, b.DepthRangeFar) &&
           std::memcmp(a.FrontStencil, b.FrontStencil, sizeof(a.FrontStencil)) == 0 &&
           std::memcmp(a.BackStencil, b.BackStencil, sizeof(a.BackStencil)) == 0 &&
           a.StencilWriteMask == b.StencilWriteMask && a.StencilReadMask == b.StencilReadMask &&
           a.DepthEnable == b.DepthEnable && a.DepthWrite == b.DepthWrite && a.StencilEnable == b.StencilEnable &&
           a.CullEnable == b.CullEnable && a.DepthBiasEnable == b.DepthBiasEnable &&
           a.RenderTargetFormat == b.RenderTargetFormat && a.CullMode == b.CullMode && a.FrontFace == b.FrontFace &&
           a.ColorWriteMask == b.ColorWriteMask && a.SampleCount == b.SampleCount &&
           NearFloat(a.DepthBias, b.DepthBias) && NearFloat(a.SlopeScaledDepthBias, b.SlopeScaledDepthBias);
}

uint64_t HashPipelineState(const PipelineStateDesc& d)
{
    uint64_t hash = 0;
    if (d.UsesAlternativeShaders) {
        // The alternative ids mix in wrapping u32 arithmetic and are added unsigned.
        hash += uint64_t(uint32_t(d.AlternativeVertexShader * 5623u + d.AlternativePixelShader * 4813u));
    } else {
        // Only the pixel id's low 8 bits enter, e.g. vertex 3 and pixel 0x105 give key 0x30005;
        // ids differing elsewhere can hash alike yet still compare unequal.
        const uint32_t shaderKey = (d.VertexShader << 16) | (d.PixelShader & 0xFFu);
        hash += Signed32Term(shaderKey, 7919);
    }
    hash += Byte64Term(d.BlendEnable, 5051);
    hash += Signed32Term(d.SrcColorBlend, 3931) + Signed32Term(d.DestColorBlend, 4547) +
            Signed32Term(d.ColorBlendOp, 4909) + Signed32Term(d.SrcAlphaBlend, 2861) +
            Signed32Term(d.DestAlphaBlend, 4363) + Signed32Term(d.AlphaBlendOp, 4721);
    // CullEnable is added into the third blend constant's term instead of getting a weight of its
    // own.
    hash += FloatBits(d.BlendConstants[0]) * 2179 + FloatBits(d.BlendConstants[1]) * 1009 +
            (FloatBits(d.BlendConstants[2]) + d.CullEnable) * 1567 + FloatBits(d.BlendConstants[3]) * 1031;
    hash += Signed32Term(d.DepthComparison, 473597);
    hash += ThousandthsTerm(d.DepthRangeNear) + ThousandthsTerm(d.DepthRangeFar);
    hash += Signed32Term(d.FrontStencil[0], 29399) + Signed32Term(d.FrontStencil[1], 16183) +
            Signed32Term(d.FrontStencil[2], 7283) + Signed32Term(d.FrontStencil[3], 5683);
    hash += Signed32Term(d.BackStencil[0], 38189) + Signed32Term(d.BackStencil[1], 76673) +
            Signed32Term(d.BackStencil[2], 687809) + Signed32Term(d.BackStencil[3], 1074973);
    hash += Byte64Term(d.StencilWriteMask, 12409) + Byte64Term(d.StencilReadMask, 10007) +
            Byte64Term(d.DepthEnable, 1298911) + Byte64Term(d.DepthWrite, 1001723) +
            Byte64Term(d.StencilEnable, 360779) + Byte64Term(d.DepthBiasEnable, 396509);
    hash += Signed32Term(d.RenderTargetFormat, 792245) + Signed32Term(d.CullMode, 1831) +
            Signed32Term(d.FrontFace, 2221) + Signed32Term(d.ColorWriteMask, 739631) +
            Signed32Term(d.SampleCount, 1033);
    hash += Signed32Term(d.UsesAlternativeShaders, 6661);
    return hash;
}

PipelineStateDesc DefaultPipelineStateDesc()
{
    // Zero-initialised first, so every field not set below (enables, cull, bias, front face,
    // target format, stencil operations, the alternative flag) starts at 0.
    PipelineStateDesc desc{};
    desc.VertexShader = InvalidShaderId;
    desc.PixelShader = InvalidShaderId;
    desc.SrcColorBlend = 2;
    desc.DestColorBlend = 1;
    desc.ColorBlendOp = 1;
    desc.SrcAlphaBlend = 2;
    desc.DestAlphaBlend = 1;
    desc.AlphaBlendOp = 1;
    for (float& constant : desc.BlendConstants)
        constant = 1.0f;
    desc.DepthComparison = ComparisonLess;
    desc.DepthRangeNear = 0.0f;
    desc.DepthRangeFar = 1.0f;
    desc.FrontStencil[3] = ComparisonEqual;
    desc.BackStencil[3] = ComparisonEqual;
    desc.StencilWriteMask = 0xFF;
    desc.StencilReadMask = 0xFF;
    desc.ColorWriteMask = 15;
    desc.SampleCount = 1;
    desc.AlternativeVertexShader = 0xFFFFFFFFu;
    desc.AlternativePixelShader = 0xFFFFFFFFu;
    return desc;
}

void SetCanonicalDepthStencil(PipelineStateDesc& desc)
{
    desc.DepthComparison = ComparisonAlways;
    desc.DepthRangeNear = 0.0f;
    desc.DepthRangeFar = 1.0f;
    // Indices 0 to 2 of each face hold the stencil operations and index 3 its comparison.
    for (uint32_t face = 0; face < 3; ++face) {
        desc.FrontStencil[face] = 0;
        desc.BackStencil[face] = 0;
    }
    desc.FrontStencil[3] = ComparisonAlways;
    desc.BackStencil[3] = ComparisonAlways;
    desc.StencilWriteMask = 0xFF;
    desc.StencilReadMask = 0xFF;
    desc.DepthEnable = 0;
    // StencilEnable keeps its value; the caller sets it.
    desc.DepthWrite = 0;
}

} // namespace mirzel
