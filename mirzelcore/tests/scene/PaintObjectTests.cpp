/*
 * Tests gradient, filter, custom-effect, blend and texture shaders made through a scene's shader
 * manager, and the gradient ramp cache on its own. PaintObjectTest builds shaders through Linear
 * and Keep, which record each shader so TearDown can release it. Gradient stops come from Stops,
 * whose colours are four floats each with alpha first; Grey builds evenly spaced grey stops.
 * GradientCacheTest installs a fresh scratch arena as the thread's secondary arena for the cache's
 * uploads and builds the cache lazily. Place turns a lookup into one row number, and Updates turns
 * submitted resource commands into (texture, first line, line count) triples.
 */
#include "SceneTestSupport.h"

#include "execution/ShaderMaskFlags.h"
#include "memory/ThreadScratchArena.h"
#include "prepass/DrawLookups.h"
#include "recording/GradientRamp.h"
#include "recording/Shader.h"
#include "scene/SceneShaderManager.h"
#include "stream/BackendCommandTypes.h"
#include "stream/ResourceCommandPayloads.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace mirzel {
namespace {

using testing::SceneTest;

// Stops of one gradient: colours are four floats, alpha first.
struct Stops {
    std::vector<float> Colors;
    std::vector<float> Offsets;

    // The description points into this object's vectors, so the Stops must outlive every use of
    // it; StopCount is the number of offsets, not of colours.
    GradientDescription Desc(uint32_t flagMode = 0, const float* transform = nullptr) const
    {
        GradientDescription desc;
        desc.Colors = Colors.data();
        desc.Offsets = Offsets.data();
        desc.StopCount = int32_t(Offsets.size());
        desc.Transform = transform;
        desc.RenderFlagMode = flagMode;
        return desc;
    }
};

Stops Grey(std::vector<float> offsets)
{
    Stops stops;
    for (size_t i = 0; i < offsets.size(); ++i) {
        // Stop i of n gets grey level i / n with alpha 1: three offsets give levels 0, 1/3 and
        // 2/3, so the last stop is never white.
        const float v = float(i) / float(offsets.size());
        stops.Colors.insert(stops.Colors.end(), {1.0f, v, v, v});
    }
    stops.Offsets = std::move(offsets);
    return stops;
}

class PaintObjectTest : public SceneTest {
protected:
    ShaderManager& Manager() { return *GetSceneShaderManager(m_Scene); }

    // Builds a linear gradient from a to b, by default (0, 0) to (10, 0), and keeps it so TearDown
    // releases it.
    Shader* Linear(const Stops& stops, Vec2 a = {0, 0}, Vec2 b = {10, 0}, uint32_t flagMode = 0,
                   const float* transform = nullptr)
    {
        const Vec2 points[2] = {a, b};
        return Keep(Manager().CreateLinearGradient(points, stops.Desc(flagMode, transform)));
    }

    // Records the shader even when the non-null check fails, so TearDown sees everything that was
    // created.
    Shader* Keep(Shader* shader)
    {
        EXPECT_NE(shader, nullptr);
        m_Shaders.push_back(shader);
        return shader;
    }

    void TearDown() override
    {
        // Releases every kept shader first, then lets the base fixture tear down.
        for (Shader* shader : m_Shaders)
            shader->Release();
        SceneTest::TearDown();
    }

    std::vector<Shader*> m_Shaders;
};

TEST_F(PaintObjectTest, StopModesTypesAndValidation)
{
    struct Case {
        std::vector<float> Offsets;
        ShaderType Type;
        bool Invalid;
    };
    // Offsets that start above 0 or go down are logged once as invalid; for three-stop lists the
    // expected type is worked out in the loop instead of taken from the Type column.
    const Case cases[] = {
        {{0.0001f, 1}, ShaderType::LinearTwoStops, true},
        {{0, 0.7f, 0.5f, 1}, ShaderType::LinearRamp, true},
        {{0, 1}, ShaderType::LinearTwoStops, false},
        {{0, 0.5004f, 1}, ShaderType::LinearThreeStops, false},
        {{0, 0.4f, 1}, ShaderType::LinearRamp, false},
        {{0, 1, 1}, ShaderType::LinearThreeStops, false}, // equal neighbours are valid; middle is not 0.5
    };
    for (const Case& c : cases) {
        // Clears the log so each case counts only its own messages.
        m_Log.Clear();
        Shader* shader = Linear(Grey(c.Offsets));
        // A three-stop list keeps the three-stop type only when its middle offset is within 0.001
        // of 0.5: 0.5004 stays LinearThreeStops, while 0.4 and 1 fall back to LinearRamp.
        const ShaderType expected = c.Offsets.size() == 3 && std::fabs(c.Offsets[1] - 0.5f) > 0.001f
                                        ? ShaderType::LinearRamp
                                        : c.Type;
        EXPECT_EQ(shader->Type(), expected);
        EXPECT_EQ(CountLogged("Linear gradient description structure has invalid parameters!"), c.Invalid ? 1u : 0u);
        // Only the ramp type carries ramp texels.
        EXPECT_EQ(static_cast<GradientShader*>(shader)->RampTexels() != nullptr, expected == ShaderType::LinearRamp);
    }
    // Every kind: base + stop mode.
    const Stops three = Grey({0, 0.5f, 1});
    const GradientDescription desc = three.Desc();
    // With the same 0, 0.5, 1 stops, radial, full-turn conic and two-point gradients each pick
    // their own three-stop type.
    EXPECT_EQ(Keep(Manager().CreateRadialGradient({0, 0}, 5, 1, desc))->Type(), ShaderType::RadialThreeStops);
    EXPECT_EQ(Keep(Manager().CreateConicGradientFullTurn({0, 0}, 0, desc))->Type(), ShaderType::ConicThreeStops);
    EXPECT_EQ(Keep(Manager().CreateTwoPointGradient({0, 0}, 1, {4, 0}, 5, desc))->Type(),
              ShaderType::TwoPointThreeStops);
    // A negative stop count is no stop at all.
    GradientDescription negative = desc;
    negative.StopCount = -3;
    // A stop count of -3 is taken as zero stops, and creation still succeeds.
    EXPECT_EQ(static_cast<GradientShader*>(Keep(Manager().CreateRadialGradient({0, 0}, 5, 1, negative)))->StopCount(),
              0u);
}

TEST_F(PaintObjectTest, PipelineIndicesAndMaskFlagsByType)
{
    // Expected pipeline index for each of the sixteen types; types 7 to 9, and any value past 15,
    // have none (-1).
    const int32_t expected[16] = {33, 34, 35, 36, 37, 38, 45, -1, -1, -1, 65, 66, 67, 78, 79, 80};
    for (uint32_t t = 0; t < 16; ++t)
        EXPECT_EQ(PipelineShaderIndexOfType(ShaderType(t)), expected[t]) << t;
    EXPECT_EQ(PipelineShaderIndexOfType(ShaderType(16)), -1);

    const uint32_t flags[16] = {0x12, 0x22, 0x42, 0x14, 0x24, 0x44, 0x1, 0, 0, 0,
                                0x18, 0x28, 0x48, 0x410, 0x420, 0x440};
    for (uint32_t t = 0; t < 16; ++t) {
        m_Log.Clear();
        // With -1 as the second argument the bare flags come back, and with 3 bit 128 is added.
        // Types without flags give 0 either way and log once per call, which makes two logs.
        EXPECT_EQ(GetShaderMaskPipelineFlags(ShaderType(t), -1), flags[t]) << t;
        EXPECT_EQ(GetShaderMaskPipelineFlags(ShaderType(t), 3), flags[t] ? flags[t] | 128 : 0) << t;
        EXPECT_EQ(CountLogged("Unsupported shader type when drawing with shader and mask!"), flags[t] ? 0u : 2u);
    }
    // Second argument 7 also adds bit 128: RadialThreeStops's 0x24 becomes 0xA4.
    EXPECT_EQ(GetShaderMaskPipelineFlags(ShaderType::RadialThreeStops, 7), 0xA4u);
    EXPECT_EQ(GetShaderMaskPipelineFlags(ShaderType(16), -1), 0u);
}

TEST_F(PaintObjectTest, RenderFlagsTransformsAndConstants)
{
    // Two stops, alpha first: (1, 0.1, 0.2, 0.3) at offset 0 and (0.5, 0.6, 0.7, 0.8) at offset 1.
    const Stops two = {{1, 0.1f, 0.2f, 0.3f, 0.5f, 0.6f, 0.7f, 0.8f}, {0, 1}};
    // Flag modes 1 and 2 give render flags 256 and 512; an unknown mode such as 7 gives 0.
    EXPECT_EQ(Linear(two, {0, 0}, {10, 0}, 1)->GetRenderFlags(), 256u);
    EXPECT_EQ(Linear(two, {0, 0}, {10, 0}, 2)->GetRenderFlags(), 512u);
    EXPECT_EQ(Linear(two, {0, 0}, {10, 0}, 7)->GetRenderFlags(), 0u);

    // Linear (2, 0) to (6, 0): x 2 -> u 0, x 6 -> u 1.
    float m[16];
    Linear(two, {2, 0}, {6, 0})->GetTransform(m);
    // Solving the two equations gives m[0] = 0.25 and m[3] = -0.5.
    EXPECT_FLOAT_EQ(m[0] * 2 + m[3], 0.0f);
    EXPECT_FLOAT_EQ(m[0] * 6 + m[3], 1.0f);
    // The v row is checked one unit off the axis and shows the same 1/4 scale as u.
    EXPECT_FLOAT_EQ(m[4] * 6 + m[5] * 1 + m[7], 0.25f); // v of (6, 1)
    // Equal points: zero rows rather than infinities.
    Linear(two, {3, 3}, {3, 3})->GetTransform(m);
    // For a degenerate gradient, the entries of the first two rows (0, 1, 3, 4, 5, 7) are all
    // zero.
    for (int k : {0, 1, 3, 4, 5, 7})
        EXPECT_EQ(m[k], 0.0f) << k;

    ShaderConstants constants;
    Linear(two)->FillConstants(constants);
    // Each colour is stored reversed, with alpha last: (1, 0.1, 0.2, 0.3) becomes 0.3, 0.2, 0.1,
    // 1. The second colour fills entries 8 to 11, while entries 4 to 7 stay zero.
    EXPECT_THAT(std::vector<float>(constants.Values, constants.Values + 12),
                ::testing::ElementsAre(0.3f, 0.2f, 0.1f, 1, 0, 0, 0, 0, 0.8f, 0.7f, 0.6f, 0.5f));

    ShaderConstants conic;
    Keep(Manager().CreateConicGradient({0, 0}, 0, 0.5f, 2.5f, two.Desc()))->FillConstants(conic);
    // Entries 16 and 17 hold the conic's third and fourth arguments exactly as given.
    EXPECT_EQ(conic.Values[16], 0.5f);
    EXPECT_EQ(conic.Values[17], 2.5f);

    ShaderConstants twoPoint;
    Keep(Manager().CreateTwoPointGradient({1, 2}, 3, {5, 7}, 9, two.Desc()))->FillConstants(twoPoint);
    // Entries 16 to 19 hold the first centre minus the second, (1 - 5, 2 - 7), then the second
    // radius 9, then the first radius 3.
    EXPECT_THAT(std::vector<float>(twoPoint.Values + 16, twoPoint.Values + 20),
                ::testing::ElementsAre(-4.0f, -5.0f, 9.0f, 3.0f));

    // Radial with a vertical ratio keeps its centre fixed.
    Keep(Manager().CreateRadialGradient({10, 20}, 5, 2, two.Desc()))->GetTransform(m);
    // Centre (10, 20) maps to 0 on both axes; the y row has slope 0.4, so y 25, one radius below
    // the centre, maps to the ratio 2.
    EXPECT_FLOAT_EQ(m[0] * 10 + m[3], 0.0f);
    EXPECT_FLOAT_EQ(m[5] * 20 + m[7], 0.0f);
    EXPECT_FLOAT_EQ(m[5] * 25 + m[7], 2.0f);
}

TEST_F(PaintObjectTest, RescaleKeepsWithinToleranceAndMultipliesTheCreationTransformAgain)
{
    const Stops two = Grey({0, 1});
    const float shift[16] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // x + 5
    auto* gradient = static_cast<GradientShader*>(Linear(two, {0, 0}, {10, 0}, 0, shift));
    float before[16], after[16];
    gradient->GetTransform(before);
    EXPECT_FLOAT_EQ(before[0] * 0 + before[3], 0.5f); // x 0 -> 5 -> u 0.5
    // A factor of 1.0005 is within tolerance and leaves the transform bit for bit unchanged.
    ScaleShader(*gradient, 1.0005f);
    gradient->GetTransform(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    // Scaling by 2 doubles the points to (0, 0) and (20, 0) and applies the x + 5 shift again, so
    // x 15 becomes 20, which is u 1.
    ScaleShader(*gradient, 2.0f);
    gradient->GetTransform(after);
    EXPECT_FLOAT_EQ(after[0] * 0 + after[3], 0.25f); // x 0 -> 5 -> u 5 / 20
    EXPECT_FLOAT_EQ(after[0] * 15 + after[3], 1.0f);
}

TEST_F(PaintObjectTest, LinearTargetsTakeStopColoursToLinearButKeepAlpha)
{
    TextureDesc target = testing::TargetTextureDesc(8, 8);
    // Switching to an RGBA16F target makes the manager convert stop colours to linear.
    target.Format = PixelFormat::RGBA16F;
    m_Scene->SetUserRenderTarget(nullptr, target, nullptr, DepthStencilDesc{});
    const Stops two = {{0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}, {0, 1}};
    ShaderConstants constants;
    Linear(two)->FillConstants(constants);
    // sRGB 0.5 decodes to about 0.214 in linear; alpha, stored last, stays 0.5.
    EXPECT_NEAR(constants.Values[0], 0.2140f, 1e-3f);
    EXPECT_EQ(constants.Values[3], 0.5f);
}

TEST(GradientRamp, InterpolatesBetweenStopsInUploadOrder)
{
    const float colors[12] = {1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1};
    const float offsets[3] = {0, 0.25f, 1};
    std::vector<float> texels(4 * RampTexelCount);
    // False keeps the channel order; true swaps the first and third channels of each texel.
    BuildGradientRamp(texels.data(), colors, offsets, 3, false);
    // (c3, c2, c1, c0): the third colour ends as (1, 1, 1, 1), the first as (0, 0, 0, 1).
    EXPECT_THAT(std::vector<float>(texels.begin(), texels.begin() + 4), ::testing::ElementsAre(0, 0, 0, 1));
    // Texel 63 lies just below offset 0.25, which is texel 64 of 256, and holds the second colour
    // reversed.
    EXPECT_THAT(std::vector<float>(texels.begin() + 4 * 63, texels.begin() + 4 * 64),
                ::testing::ElementsAre(0, 0, 1, 1));
    EXPECT_THAT(std::vector<float>(texels.end() - 4, texels.end()), ::testing::ElementsAre(1, 1, 1, 1));
    std::vector<float> swapped(4 * RampTexelCount);
    BuildGradientRamp(swapped.data(), colors, offsets, 3, true);
    // With the swap, the same texel reads (1, 0, 0, 1).
    EXPECT_THAT(std::vector<float>(swapped.begin() + 4 * 63, swapped.begin() + 4 * 64),
                ::testing::ElementsAre(1, 0, 0, 1));
}

TEST(GradientRamp, OffsetsOutsideTheRangeStayInsideTheRamp)
{
    const float colors[16] = {1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1};
    struct Case {
        float Offsets[4];
    };
    // The offsets here go above 1, become huge, go negative, are NaN or infinite, or start below
    // 0; the ramp must still stay in bounds.
    const Case cases[] = {
        {{0, 0.5f, 2.0f, 1}},
        {{0, 1e30f, -4.0f, 1}},
        {{0, NAN, INFINITY, 1}},
        {{-1, -0.5f, 0.5f, 3}},
    };
    for (const Case& c : cases) {
        // Guards on both sides catch any texel written outside the 256.
        std::vector<float> block(4 * (RampTexelCount + 2), -7.0f);
        BuildGradientRamp(block.data() + 4, colors, c.Offsets, 4, false);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(block[size_t(k)], -7.0f);
            EXPECT_EQ(block[block.size() - 1 - size_t(k)], -7.0f);
        }
        // Every written float is finite, even for NaN and infinite offsets.
        for (size_t i = 4; i < block.size() - 4; ++i)
            EXPECT_TRUE(std::isfinite(block[i])) << i;
    }
}

TEST(GradientRamp, HashFollowsStopsOnly)
{
    const float colors[8] = {1, 0, 0, 0, 1, 1, 1, 1};
    const float zeros[8] = {1, -0.0f, 0, 0, 1, 1, 1, 1};
    const float offsets[2] = {0, 1};
    const float other[2] = {0, 0.5f};
    // A colour component of -0 hashes the same as +0.
    EXPECT_EQ(GradientHash(colors, offsets, 2), GradientHash(zeros, offsets, 2));
    EXPECT_NE(GradientHash(colors, offsets, 2), GradientHash(colors, other, 2));
    EXPECT_LT(GradientHash(colors, offsets, 2), 27644437u);
}

TEST_F(PaintObjectTest, FilterListsScaleMergeAndSizeTheirMargins)
{
    FilterEntry entries[5];
    entries[0].Kind = FilterColorMatrix;
    entries[1].Kind = FilterColorMatrix;
    // k = 0, 5, 10, 15 walks the diagonal of the 4x4 part, and entry 16 is one more value per
    // matrix.
    for (int k = 0; k < 16; k += 5) {
        entries[0].Values[k] = 2;
        entries[1].Values[k] = 3;
    }
    entries[0].Values[16] = 0.25f;
    entries[1].Values[16] = 0.5f;
    entries[2].Kind = FilterBlur;
    entries[2].Values[0] = 2.5f;
    entries[3].Kind = FilterDropShadow;
    entries[3].Values[0] = -3;
    entries[3].Values[1] = 1;
    entries[3].Values[2] = 2;
    entries[4].Kind = FilterOffset; // 0, 0: dropped
    auto* filter = static_cast<FilterShader*>(Keep(Manager().CreateFilterShader(entries, 5)));
    // The two colour matrices merge into one and the zero offset is dropped, leaving matrix, blur
    // and shadow.
    ASSERT_EQ(filter->EntryCount(), 3u);
    // The merged diagonal is 2 x 3 = 6, and entry 16 is 0.25 + 0.5 = 0.75.
    EXPECT_EQ(filter->Entries()[0].Values[0], 6.0f);
    EXPECT_EQ(filter->Entries()[0].Values[16], 0.75f);
    // The X margin adds blur 2.5, the shadow's |-3| and its 2: ceil 7.5 = 8. The Y margin uses the
    // shadow's 1 instead: ceil 5.5 = 6.
    EXPECT_EQ(filter->MarginX(), std::ceil(2.5f + 3 + 2));
    EXPECT_EQ(filter->MarginY(), std::ceil(2.5f + 1 + 2));
    // Scaling by 0 removes the entries that no longer reach anything, and the margin drops to 0.
    ScaleShader(*filter, 0.0f); // the blur and the shadow vanish
    EXPECT_EQ(filter->EntryCount(), 1u);
    EXPECT_EQ(filter->MarginX(), 0.0f);
}

TEST_F(PaintObjectTest, OtherKindsSampleNothingAndCustomEffectsNeedAName)
{
    CustomEffectDescription desc;
    // No name is set, so creation logs once but still returns a shader that keeps its parameters.
    desc.Parameters[3] = 42;
    auto* effect = static_cast<CustomEffectShader*>(Keep(Manager().CreateCustomEffectShader(desc)));
    EXPECT_EQ(CountLogged("Unable to create custom effect shader without name!"), 1u);
    EXPECT_TRUE(effect->Name().Empty());
    EXPECT_EQ(effect->Parameters()[3], 42u);
    Shader* blend = Keep(Manager().CreateBlendModeShader(3));
    // The value is preset to 5 to show that GetTextureId overwrites it with -1.
    int32_t id = 5;
    EXPECT_EQ(blend->GetTextureId(id), -1);
    EXPECT_EQ(id, -1);
    // m[0] is 9 and the rest are zero; an unchanged 9 shows the blend shader leaves the matrix
    // alone.
    float m[16] = {9};
    blend->GetTransform(m);
    EXPECT_EQ(m[0], 9.0f);
    // Scaling a custom effect logs it as an unhandled filter type.
    ScaleShader(*effect, 2.0f);
    EXPECT_EQ(CountLogged("Unhandled filter type!"), 1u);

    ShaderTextureDescription pattern;
    // No image 12345 exists, so the texture shader logs the failure and samples nothing.
    pattern.ImageId = 12345;
    EXPECT_EQ(Keep(Manager().CreateTextureShader(pattern))->GetTextureId(id), -1);
    EXPECT_EQ(CountLogged("Texture shader cannot find the associated texture!"), 1u);
}

// The ramp cache on its own, with frame memory for its uploads.
class GradientCacheTest : public SceneTest {
protected:
    void SetUp() override
    {
        // Each test gets a fresh scratch arena as the thread's secondary arena, and the one it
        // replaces is saved.
        SceneTest::SetUp();
        m_Frame = ThreadScratchArena::Create();
        m_Previous = ThreadScratchArena::GetSecondary();
        ThreadScratchArena::SetSecondary(m_Frame);
    }
    void TearDown() override
    {
        // This reverses SetUp: the cache goes first, then the old secondary arena is reinstalled
        // before the test arena is destroyed, so a destroyed arena is never left installed.
        m_Cache.reset();
        ThreadScratchArena::SetSecondary(m_Previous);
        ThreadScratchArena::Destroy(m_Frame);
        SceneTest::TearDown();
    }
    ShaderGradientTextureCache& Cache(uint32_t format = 0)
    {
        // The cache is built on the first call only, so a later format argument is ignored.
        if (!m_Cache)
            m_Cache = std::make_unique<ShaderGradientTextureCache>(GetSceneShaderManager(m_Scene),
                                                                   &m_Library->BackendIds(), &m_Library->Caps(),
                                                                   format);
        return *m_Cache;
    }

    // A distinct two-stop list per number, with a ramp of one colour.
    struct Ramp {
        float Colors[8];
        float Offsets[2] = {0, 1};
        std::vector<float> Texels;
        // The key points into this Ramp's arrays and Texels vector, so the Ramp must outlive the
        // key.
        ShaderGradientTextureCache::Ramp Key() const
        {
            ShaderGradientTextureCache::Ramp ramp;
            ramp.Hash = GradientHash(Colors, Offsets, 2);
            ramp.Colors = Colors;
            ramp.Offsets = Offsets;
            ramp.StopCount = 2;
            ramp.Texels = Texels.data();
            return ramp;
        }
    };
    static Ramp MakeRamp(uint32_t n, float value = 0.5f)
    {
        // Colour component n makes each number's stop list, and so its hash, distinct; every texel
        // channel is set to value.
        Ramp ramp{{1, float(n), 0, 0, 1, 0, 0, 0}, {0, 1}, std::vector<float>(4 * RampTexelCount, value)};
        return ramp;
    }

    int32_t Place(const ShaderGradientTextureCache::Ramp& ramp, BackendResourceBuffer& resources)
    {
        int32_t line = -1, index = -1, texture = -1;
        EXPECT_TRUE(Cache().LookupRow(ramp, resources, line, index, texture));
        return index * 64 + line;
    }

    // (texture id, first line, line count) of every update in `buffer`.
    struct Update {
        uint32_t Texture, First, Count;
        bool operator==(const Update&) const = default;
    };
    static std::vector<Update> Updates(const BackendResourceBuffer& buffer)
    {
        std::vector<Update> updates;
        for (uint64_t i = 0; i < buffer.CommandCount(); ++i) {
            const BackendCommandHeader header = buffer.Headers()[i];
            // Only texture updates are collected; other resource commands are skipped.
            if (CommandHeaderType(header) != BRC_UpdateTexture)
                continue;
            UpdateTexturePayload payload;
            std::memcpy(&payload, buffer.Payload() + CommandHeaderOffset(header), sizeof(payload));
            const TextureRegion& region = payload.Update->Regions[0];
            // Each update must span the full 256-texel width; Top and Bottom give its lines.
            EXPECT_EQ(region.Left, 0u);
            EXPECT_EQ(region.Right, 256u);
            updates.push_back({payload.TextureId, region.Top, region.Bottom - region.Top});
        }
        return updates;
    }

    std::unique_ptr<ShaderGradientTextureCache> m_Cache;
    ThreadScratchArena* m_Frame = nullptr;
    ThreadScratchArena* m_Previous = nullptr;
};

TEST_F(GradientCacheTest, SeventyRowsFromSixtyUploadFourThenSixtyFourThenTwo)
{
    BackendResourceBuffer resources;
    std::vector<Ramp> ramps;
    for (uint32_t i = 0; i < 130; ++i)
        ramps.push_back(MakeRamp(i));
    for (uint32_t i = 0; i < 60; ++i)
        EXPECT_EQ(Place(ramps[i].Key(), resources), int32_t(i));
    Cache().EndFrame(1);
    BackendResourceBuffer first;
    Cache().SubmitChanges(1, first);
    // Rows 60 to 129 finish texture 0 (4 lines), fill texture 1 (64) and start texture 2 (2): 4 +
    // 64 + 2 = 70.
    for (uint32_t i = 60; i < 130; ++i)
        EXPECT_EQ(Place(ramps[i].Key(), resources), int32_t(i));
    ASSERT_EQ(Cache().TextureCount(), 3u);
    Cache().EndFrame(2);
    BackendResourceBuffer second;
    Cache().SubmitChanges(2, second);
    const uint32_t t0 = uint32_t(Cache().TextureId(0)), t1 = uint32_t(Cache().TextureId(1)),
                   t2 = uint32_t(Cache().TextureId(2));
    EXPECT_THAT(Updates(first), ::testing::ElementsAre(Update{t0, 0, 60}));
    EXPECT_THAT(Updates(second), ::testing::ElementsAre(Update{t0, 60, 4}, Update{t1, 0, 64}, Update{t2, 0, 2}));
    // Textures: 256 x 64, zeroed, named.
    EXPECT_EQ(Cache().RampTextureDesc().Width, 256u);
    EXPECT_EQ(Cache().RampTextureDesc().Height, 64u);
}

TEST_F(GradientCacheTest, HitsShareARowCollisionsAndTheLeastRecentlyUsedGiveWay)
{
    BackendResourceBuffer resources;
    const Ramp a = MakeRamp(1);
    EXPECT_EQ(Place(a.Key(), resources), 0);
    // A second lookup of the same key returns the same row without another pending upload.
    EXPECT_EQ(Place(a.Key(), resources), 0);
    EXPECT_EQ(Cache().PendingRowCount(), 1u);
    // Another list under the same hash is a miss, not a shared row.
    Ramp b = MakeRamp(2);
    ShaderGradientTextureCache::Ramp forged = b.Key();
    forged.Hash = a.Key().Hash;
    // Same hash but different colours: the stop lists are compared in full, so this one takes the
    // next row.
    EXPECT_EQ(Place(forged, resources), 1);
    Cache().EndFrame(1);
    BackendResourceBuffer sink;
    Cache().SubmitChanges(1, sink);

    std::vector<Ramp> ramps;
    for (uint32_t i = 0; i < 1025; ++i)
        ramps.push_back(MakeRamp(100 + i));
    for (uint32_t i = 0; i < 1024; ++i)
        Place(ramps[i].Key(), resources);
    // Two earlier lists plus 1024 new ones make 1026 rows placed, yet only 1024 stay cached, so
    // the two oldest gave way.
    EXPECT_EQ(Cache().CachedRowCount(), 1024u);
    Place(ramps[0].Key(), resources); // most recent again
    Cache().EndFrame(2);
    Cache().SubmitChanges(2, sink);
    // One more miss evicts the least recently used row, which is ramps[1] because ramps[0] was
    // just used.
    Place(ramps[1024].Key(), resources);
    EXPECT_EQ(Cache().CachedRowCount(), 1024u);
    // ramps[0] was used last and keeps its row; ramps[1] was least recently
    // used and is placed afresh.
    const uint32_t pending = Cache().PendingRowCount();
    EXPECT_EQ(Place(ramps[0].Key(), resources), 0);
    // A hit adds no pending upload, while the re-placed ramps[1] adds exactly one.
    EXPECT_EQ(Cache().PendingRowCount(), pending);
    Place(ramps[1].Key(), resources);
    EXPECT_EQ(Cache().PendingRowCount(), pending + 1);
    Cache().EndFrame(3);
    Cache().SubmitChanges(3, sink);
}

TEST_F(GradientCacheTest, AFreshPositionOfSixtyFourKStartsATexture)
{
    BackendResourceBuffer resources;
    std::vector<Ramp> ramps;
    for (uint32_t i = 0; i < 129; ++i)
        ramps.push_back(MakeRamp(i));
    for (uint32_t i = 0; i < 129; ++i) {
        Place(ramps[i].Key(), resources);
        // Ramp 64 opens the second texture and ramp 128 the third.
        EXPECT_EQ(Cache().TextureCount(), i / 64 + 1) << i;
    }
    Cache().EndFrame(1);
    Cache().SubmitChanges(1, resources);
}

TEST_F(GradientCacheTest, UploadClampsAndTruncatesChannels)
{
    BackendResourceBuffer resources;
    Ramp ramp = MakeRamp(1);
    for (uint32_t t = 0; t < RampTexelCount; ++t) {
        ramp.Texels[4 * t] = 0.999f;
        ramp.Texels[4 * t + 1] = 1.5f;
        ramp.Texels[4 * t + 2] = -0.5f;
        ramp.Texels[4 * t + 3] = NAN;
    }
    Place(ramp.Key(), resources);
    Cache().EndFrame(4);
    BackendResourceBuffer frame;
    Cache().SubmitChanges(4, frame);
    ASSERT_EQ(Updates(frame).size(), 1u);
    const BackendCommandHeader header = frame.Headers()[0];
    UpdateTexturePayload payload;
    std::memcpy(&payload, frame.Payload() + CommandHeaderOffset(header), sizeof(payload));
    const auto* bytes = static_cast<const uint8_t*>(payload.Update->Data[0]);
    // 0.999 x 255 = 254.745 truncates to 254; 1.5 clamps to 255; -0.5 and NaN both give 0.
    EXPECT_EQ(bytes[0], 254);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0);
}

TEST_F(GradientCacheTest, FormatRuleAndAMissingProcessing)
{
    // Formats 1 and 52 map to format 2, which the swap test reads as float texels; format 3 is not
    // accepted, falls back to 0 and logs.
    EXPECT_EQ(ShaderGradientTextureCache::RampFormatFor(1), 2u);
    EXPECT_EQ(ShaderGradientTextureCache::RampFormatFor(52), 2u);
    m_Log.Clear();
    EXPECT_EQ(ShaderGradientTextureCache::RampFormatFor(3), 0u);
    EXPECT_EQ(CountLogged("Assert failure: Invalid user RT format for gradient cache. Falling back to R8B8G8A8"), 1u);
    BackendResourceBuffer frame;
    // No EndFrame(5) came before this, so there is no update data for frame 5: it is logged once
    // and no commands are emitted.
    Cache().SubmitChanges(5, frame);
    EXPECT_EQ(CountLogged("Couldn't find gradient update data!"), 1u);
    EXPECT_EQ(frame.CommandCount(), 0u);
}

// With a back end that swaps red and blue on upload, a new target format
// swaps the next upload only when it differs from the cache's format.
TEST_F(GradientCacheTest, RedAndBlueSwapOnlyWhenTheFormatChanges)
{
    struct Case {
        uint32_t Initial;
        uint32_t Target;
        bool Swapped;
    };
    RendererCaps caps{};
    caps.SwapRedBlueOnUpload = 1;
    // Each case builds its own cache on the shared caps, whose back end swaps red and blue on
    // upload.
    for (const Case c : {Case{0, 0, false}, Case{0, 1, true}, Case{1, 2, false}}) {
        SCOPED_TRACE(c.Target);
        ShaderGradientTextureCache cache(GetSceneShaderManager(m_Scene), &m_Library->BackendIds(), &caps, c.Initial);
        cache.SetTargetFormat(c.Target, true);
        Ramp ramp = MakeRamp(7, 0.0f);
        for (uint32_t t = 0; t < RampTexelCount; ++t)
            ramp.Texels[4 * t] = 1.0f; // red only
        BackendResourceBuffer resources;
        int32_t line = -1, index = -1, texture = -1;
        ASSERT_TRUE(cache.LookupRow(ramp.Key(), resources, line, index, texture));
        cache.EndFrame(6);
        BackendResourceBuffer frame;
        cache.SubmitChanges(6, frame);
        ASSERT_EQ(Updates(frame).size(), 1u);
        UpdateTexturePayload payload;
        std::memcpy(&payload, frame.Payload() + CommandHeaderOffset(frame.Headers()[0]), sizeof(payload));
        const auto* bytes = static_cast<const uint8_t*>(payload.Update->Data[0]);
        // The first channel holds red unless swapped (a byte or a float).
        float first = 0.0f;
        std::memcpy(&first, bytes, sizeof(first));
        // Format 2 uploads floats, so the first four bytes are read as one float; otherwise the
        // first byte is the first channel.
        const bool wide = ShaderGradientTextureCache::RampFormatFor(c.Target) == 2;
        const bool redFirst = wide ? first != 0.0f : bytes[0] != 0;
        EXPECT_EQ(!redFirst, c.Swapped);
        // The local cache's rendering resources are destroyed into the buffer before the cache
        // leaves scope.
        cache.DestroyRenderingResources(resources);
    }
}

TEST_F(PaintObjectTest, ScenesUploadTheRampsTheirGradientsLookUp)
{
    const Stops ramp = Grey({0, 0.3f, 1});
    Shader* gradient = Linear(ramp);
    int32_t texture = -1;
    // A ramp-type gradient (middle stop 0.3) gets a texture row from the cache.
    EXPECT_NE(gradient->GetTextureId(texture), -1);
    ShaderConstants constants;
    gradient->FillConstants(constants);
    // Entry 12 is the v coordinate of its row's centre: row 0 of a 64-line texture gives (0 + 0.5)
    // / 64.
    EXPECT_EQ(constants.Values[12], 0.5f / 64.0f);
    // The texture and its upload reach the back end with the next frame.
    CommandBufferImpl* buffer = Make();
    Rect rect{0, 0, 0, 4, 4};
    Paint paint;
    buffer->FillRect(rect, paint);
    SceneBackendBuffers* frame = Process({buffer});
    ASSERT_NE(frame, nullptr);
    m_Scene->ExecuteBackendBuffers(frame, nullptr);
    frame->Release();
    m_Scene->DestroyRenderingResources(8);
    // The free helper and the scene's own accessor return the same manager.
    EXPECT_EQ(GetSceneShaderManager(m_Scene), m_Scene->GetShaderManager());
}

} // namespace
} // namespace mirzel
