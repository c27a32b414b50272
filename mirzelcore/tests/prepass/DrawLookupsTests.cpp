/*
 * Checks the lookup helpers that run before drawing. GetSampler turns a sampling request into the
 * id of a matching library sampler row, or -1. PipelineShaderIndexOfType maps a shader type to a
 * pipeline shader index, with -1 for types that have none. ShaderTextureSampling turns a wrap mode
 * into address modes. CheckShaderTextureRegion accepts or rejects a texture region and logs a
 * message when it rejects one. Each test runs in a ScratchMemoryTest, whose m_Log collects the
 * messages that Logged searches.
 */
#include "ScratchTestSupport.h"

#include "prepass/DrawLookups.h"
#include "resources/BackendIds.h"
#include "resources/LibrarySamplers.h"
#include "stream/BackendResourceBuffer.h"

#include <gtest/gtest.h>

namespace mirzel {
namespace {

using testing::ScratchMemoryTest;

class DrawLookupsTest : public ScratchMemoryTest { };

TEST_F(DrawLookupsTest, GetSamplerPicksThePredefinedRow)
{
    LibrarySamplers samplers;
    BackendIdCounters ids;
    BackendResourceBuffer resources;
    samplers.Create(ids, resources);
    // Scans LibrarySamplerDescs for the row whose filter and both address modes match exactly, and
    // returns that row's sampler id. A missing row gives -2 rather than -1, so a row that does not
    // exist can never pass for GetSampler's rejection value.
    auto idOf = [&](uint32_t filter, uint32_t u, uint32_t v) {
        for (uint32_t i = 0; i < LibrarySamplerCount; ++i) {
            const SamplerDesc& d = LibrarySamplerDescs[i];
            if (d.Filter == filter && d.AddressU == u && d.AddressV == v)
                return int32_t(samplers.Id(i));
        }
        return -2;
    };
    // A request with filter flag 1 is expected to pick the row with filter 2, while flag 0 keeps
    // filter 0. The address modes pass through unchanged.
    EXPECT_EQ(GetSampler(samplers, {1, 2, 2}), idOf(2, 2, 2));
    EXPECT_EQ(GetSampler(samplers, {0, 2, 0}), idOf(0, 2, 0));
    EXPECT_EQ(GetSampler(samplers, {1, 0, 2}), idOf(2, 0, 2));
    // Requests are rejected with -1 when either address mode is 1 or when the filter flag is 2.
    EXPECT_EQ(GetSampler(samplers, {1, 1, 2}), -1); // mirror
    EXPECT_EQ(GetSampler(samplers, {0, 2, 1}), -1);
    EXPECT_EQ(GetSampler(samplers, {2, 2, 2}), -1);
    // Destroy takes back, through the same resource buffer, what Create registered.
    samplers.Destroy(resources);
}

TEST_F(DrawLookupsTest, PipelineShaderIndexByType)
{
    // Types 7 to 9, 16 and the out-of-range 99 are expected to have no pipeline shader, so they
    // give -1. Every other listed type maps to its own fixed index.
    const std::pair<uint32_t, int32_t> table[] = {{0, 33}, {2, 35},  {3, 36},  {5, 38},  {6, 45},  {7, -1},  {8, -1},
                                                  {9, -1}, {10, 65}, {12, 67}, {13, 78}, {15, 80}, {16, -1}, {99, -1}};
    for (const auto& [type, index] : table)
        EXPECT_EQ(PipelineShaderIndexOfType(ShaderType(type)), index) << type;
}

TEST_F(DrawLookupsTest, SamplingByWrapMode)
{
    // One row per wrap mode, giving the U and V address values. Wraps 0 and 4 keep both at 0, wrap
    // 1 sets only V, wrap 2 sets only U, and wrap 3 sets both. Every wrap is expected to use
    // filter flag 1.
    const int32_t expected[5][2] = {{0, 0}, {0, 2}, {2, 0}, {2, 2}, {0, 0}};
    for (uint32_t wrap = 0; wrap < 5; ++wrap) {
        const SamplingRequest r = ShaderTextureSampling(wrap);
        EXPECT_EQ(r.FilterFlag, 1);
        EXPECT_EQ(r.AddressU, expected[wrap][0]) << wrap;
        EXPECT_EQ(r.AddressV, expected[wrap][1]) << wrap;
    }
}

TEST_F(DrawLookupsTest, TextureRegionChecks)
{
    struct Case {
        const char* Name;
        ShaderTextureRegion Region;
        bool Ok;
        const char* Message;
    };
    // Checked against a 100×50 texture. In the source cases, 10 + 90 reaches exactly the width of
    // 100, while 11 + 90 overshoots to 101. In the start cases, 10 + 40 puts the far edge at 50: a
    // start 0.001 beyond it still passes, but 0.002 beyond fails. With no source rectangle, a
    // start at x 100 is accepted and one at -0.01 is rejected.
    const Case cases[] = {
        {"source inside", {true, 10, 10, 90, 40}, true, nullptr},
        {"source past the width",
         {true, 11, 10, 90, 40},
         false,
         "ShaderTexture source rectangle must specify a region inside the texture!"},
        {"start on the far edge", {true, 10, 10, 40, 20, true, 50, 30}, true, nullptr},
        {"start 0.001 beyond", {true, 10, 10, 40, 20, true, 50.001f, 30}, true, nullptr},
        {"start 0.002 beyond",
         {true, 10, 10, 40, 20, true, 50.002f, 30},
         false,
         "Invalid start position for ShaderTexture!"},
        {"start in the whole image", {false, 0, 0, 0, 0, true, 100, 50}, true, nullptr},
        {"start left of the image",
         {false, 0, 0, 0, 0, true, -0.01f, 0},
         false,
         "Invalid start position for ShaderTexture!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The log is cleared for each case, so that a message from an earlier case cannot satisfy
        // Logged or break the empty-log check.
        m_Log.Clear();
        EXPECT_EQ(CheckShaderTextureRegion(c.Region, 100, 50), c.Ok);
        if (c.Message)
            EXPECT_TRUE(Logged(c.Message));
        else
            EXPECT_TRUE(m_Log.Texts().empty());
    }
}

} // namespace
} // namespace mirzel
