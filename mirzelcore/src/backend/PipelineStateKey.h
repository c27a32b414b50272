#pragma once

#include <mirzel/PipelineStateDesc.h>

#include <cstddef>
#include <cstdint>

namespace mirzel {

// Pipeline descriptions as keys of the library's pipeline cache.
//
// Two descriptions are equal when their alternative-shader flags agree and,
// with the flag set, their alternative shader ids, otherwise their main shader
// ids; and every other field is equal. Floats compare equal when they are ==
// or bit-identical (so a NaN description finds itself again); the two
// toleranced floats (depth bias values) are equal within 1e-5. Padding is not
// compared.
bool PipelineStateDescEqual(const PipelineStateDesc& a, const PipelineStateDesc& b);

// A 64-bit hash that agrees with PipelineStateDescEqual: the ids that the
// equality ignores and the toleranced floats contribute nothing, and -0.0
// hashes as +0.0.
uint64_t HashPipelineState(const PipelineStateDesc& desc);

struct PipelineStateHasher {
    size_t operator()(const PipelineStateDesc& desc) const { return size_t(HashPipelineState(desc)); }
};

struct PipelineStateEquality {
    bool operator()(const PipelineStateDesc& a, const PipelineStateDesc& b) const
    {
        return PipelineStateDescEqual(a, b);
    }
};

// The pipeline of a fresh draw state: no shaders, blending off with the
// factors one/zero, depth comparison "less", stencil comparison "equal",
// full masks, colour writes on, one sample, no alternative shaders.
PipelineStateDesc DefaultPipelineStateDesc();

// Replaces the depth-stencil part by the form used while neither depth nor
// stencil is tested: comparison "always", range 0 to 1, stencil operations 0
// with comparison "always" on both faces, masks 0xFF, depth test and writes
// off. The stencil-enable byte is set by the caller.
void SetCanonicalDepthStencil(PipelineStateDesc& desc);

inline constexpr uint32_t ComparisonLess = 1;
inline constexpr uint32_t ComparisonEqual = 5;
inline constexpr uint32_t ComparisonAlways = 7;

} // namespace mirzel
