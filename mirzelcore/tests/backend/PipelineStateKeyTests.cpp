/*
 * Tests the pipeline-state key. PipelineStateDescEqual and HashPipelineState must agree on
 * descriptions that differ only in what equality ignores, tell apart changes that matter, cope
 * with NaN and infinities, and give a fixed value for the default description. RandomDesc puts
 * noise in every byte and then sets meaningful fields to small values. EqualVariant then disturbs
 * only the ignored parts, and the first test pairs the two over a seeded run so any failing
 * iteration can be reproduced. The last test checks that PipelineDescTable entries take their ids
 * from a shader mapping.
 */
#include "backend/PipelineDescTable.h"
#include "backend/PipelineStateKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace mirzel {
namespace {

PipelineStateDesc RandomDesc(std::mt19937& random)
{
    std::uniform_int_distribution<uint32_t> small(0, 9);
    std::uniform_int_distribution<uint32_t> byte(0, 255);
    std::uniform_real_distribution<float> real(-2.0f, 2.0f);
    PipelineStateDesc d{};
    uint8_t* raw = reinterpret_cast<uint8_t*>(&d);
    // Filling the raw bytes first leaves padding, and every field not reassigned below, holding
    // random content that equality and the hash must both tolerate.
    for (size_t i = 0; i < sizeof(d); ++i)
        raw[i] = uint8_t(byte(random));
    d.VertexShader = small(random);
    d.PixelShader = small(random) + 300; // only the low byte reaches the hash
    // The flag is 0 or 1, so EqualVariant exercises both of its branches across the run.
    d.UsesAlternativeShaders = small(random) % 2;
    uint32_t* words[] = {&d.SrcColorBlend,
                         &d.DestColorBlend,
                         &d.ColorBlendOp,
                         &d.SrcAlphaBlend,
                         &d.DestAlphaBlend,
                         &d.AlphaBlendOp,
                         &d.DepthComparison,
                         &d.RenderTargetFormat,
                         &d.CullMode,
                         &d.FrontFace,
                         &d.ColorWriteMask,
                         &d.SampleCount,
                         &d.AlternativeVertexShader,
                         &d.AlternativePixelShader};
    // Ids and enum-like words take values 0 to 9, so many pairs of descriptions share values.
    for (uint32_t* word : words)
        *word = small(random);
    for (float& f : d.BlendConstants)
        f = real(random);
    d.DepthRangeNear = real(random);
    d.DepthRangeFar = real(random);
    d.DepthBias = real(random);
    d.SlopeScaledDepthBias = real(random);
    // About half the descriptions get an exact +0.0 in two float fields, so that EqualVariant can
    // swap in -0.0. EqualVariant detects this case by testing BlendConstants[2] against zero.
    if (random() % 2) {
        d.BlendConstants[2] = 0.0f;
        d.DepthRangeNear = 0.0f;
    }
    return d;
}

// Changes that the equality ignores: padding, the ids that the shader flag
// does not select, the sign of a zero, the toleranced floats within 1e-5.
PipelineStateDesc EqualVariant(PipelineStateDesc d)
{
    // XOR with a nonzero constant guarantees each touched padding byte differs from the original.
    d.BlendPadding[1] ^= 0x5A;
    d.StencilPadding[2] ^= 0xA5;
    d.RasterPadding[0] ^= 0x33;
    // Only the id pair that the flag does not select is changed. With the flag set, the primary
    // ids are the ignored ones.
    if (d.UsesAlternativeShaders) {
        d.VertexShader += 7;
        d.PixelShader += 1;
    } else {
        d.AlternativeVertexShader += 3;
        d.AlternativePixelShader += 9;
    }
    if (d.BlendConstants[2] == 0.0f) {
        d.BlendConstants[2] = -0.0f;
        d.DepthRangeNear = -0.0f;
    }
    // 4e-6 stays inside the 1e-5 tolerance for the values in [-2, 2] that RandomDesc draws.
    d.DepthBias += 4e-6f;
    d.SlopeScaledDepthBias -= 4e-6f;
    return d;
}

TEST(PipelineStateKeyTest, EqualDescriptionsHashAlike)
{
    std::mt19937 random(1234);
    for (int i = 0; i < 2000; ++i) {
        const PipelineStateDesc a = RandomDesc(random);
        const PipelineStateDesc b = EqualVariant(a);
        // Streaming i reports the failing iteration, which the fixed seed reproduces.
        ASSERT_TRUE(PipelineStateDescEqual(a, b)) << i;
        ASSERT_EQ(HashPipelineState(a), HashPipelineState(b)) << i;
    }
}

// Each case changes one field of the default description, and equality must then report the two
// descriptions as different.
TEST(PipelineStateKeyTest, DifferencesThatMatter)
{
    const PipelineStateDesc base = DefaultPipelineStateDesc();
    struct Case {
        const char* Name;
        void (*Change)(PipelineStateDesc&);
    };
    const Case cases[] = {
        {"vertex shader", [](PipelineStateDesc& d) { d.VertexShader = 3; }},
        {"alternative flag", [](PipelineStateDesc& d) { d.UsesAlternativeShaders = 1; }},
        {"blend constant", [](PipelineStateDesc& d) { d.BlendConstants[3] = 0.5f; }},
        {"bias beyond tolerance", [](PipelineStateDesc& d) { d.DepthBias = 2e-5f; }},
        {"stencil mask", [](PipelineStateDesc& d) { d.StencilWriteMask = 1; }},
        {"sample count", [](PipelineStateDesc& d) { d.SampleCount = 4; }},
    };
    for (const Case& c : cases) {
        PipelineStateDesc changed = base;
        c.Change(changed);
        EXPECT_FALSE(PipelineStateDescEqual(base, changed)) << c.Name;
    }
}

// NaN is unequal to itself under ==, so a copy can only match itself if equality compares these
// fields some other way. The infinity and -1e30 must still hash identically in both copies.
TEST(PipelineStateKeyTest, NaNFindsItselfAndHugeFloatsHash)
{
    PipelineStateDesc a = DefaultPipelineStateDesc();
    a.BlendConstants[0] = std::numeric_limits<float>::quiet_NaN();
    a.DepthRangeFar = std::numeric_limits<float>::infinity();
    a.DepthRangeNear = -1e30f;
    a.DepthBias = std::numeric_limits<float>::quiet_NaN();
    const PipelineStateDesc b = a;
    EXPECT_TRUE(PipelineStateDescEqual(a, b));
    EXPECT_EQ(HashPipelineState(a), HashPipelineState(b));
}

TEST(PipelineStateKeyTest, HashOfTheDefaultDescription)
{
    // Term by term: shaders (84 << 16 | 84) x 7919, blend ints, the four 1.0
    // constants' bits, comparison 1, the range 0 and 1000, comparisons 5,
    // masks, write mask 15 and one sample.
    const uint64_t oneBits = 0x3F800000u;
    // The shader term is multiplied in 32-bit unsigned arithmetic, where it may wrap. It is then
    // read as signed and sign-extended to 64 bits, so the expected value includes that wrap.
    uint64_t expected = uint64_t(int64_t(int32_t(uint32_t((84u << 16) | 84u) * 7919u)));
    expected += 2 * 3931 + 1 * 4547 + 1 * 4909 + 2 * 2861 + 1 * 4363 + 1 * 4721;
    // The 1.0 constants contribute their bit pattern 0x3F800000, not the value 1.
    expected += oneBits * (2179 + 1009 + 1567 + 1031);
    expected += 473597 + 1000;
    expected += 5 * 5683 + 5 * 1074973;
    expected += 255 * 12409 + 255 * 10007;
    expected += 15 * 739631 + 1033;
    // All additions are in uint64_t, so the expected sum wraps modulo 2^64, as any wrap in the
    // hash would.
    EXPECT_EQ(HashPipelineState(DefaultPipelineStateDesc()), expected);
}

TEST(PipelineDescTableTest, EntriesTakeTheShaderMapping)
{
    PipelineDescTable table;
    // Before any mapping is applied, an entry reports InvalidShaderId as its vertex shader.
    EXPECT_EQ(table.Get(83).VertexShader, InvalidShaderId);
    uint32_t vertex[ShaderTypeCount];
    uint32_t pixel[ShaderTypeCount];
    for (uint32_t i = 0; i < ShaderTypeCount; ++i) {
        vertex[i] = i;
        pixel[i] = 83 - i;
    }
    table.ApplyShaderMapping(vertex, pixel);
    // Entry 53 takes vertex[53] = 53 and pixel[53] = 83 - 53 = 30. Its other fields keep their
    // defaults: write mask 15 and an all-ones alternative pixel shader.
    EXPECT_EQ(table.Get(53).VertexShader, 53u);
    EXPECT_EQ(table.Get(53).PixelShader, 30u);
    EXPECT_EQ(table.Get(53).ColorWriteMask, 15u);
    EXPECT_EQ(table.Get(53).AlternativePixelShader, 0xFFFFFFFFu);
}

} // namespace
} // namespace mirzel
