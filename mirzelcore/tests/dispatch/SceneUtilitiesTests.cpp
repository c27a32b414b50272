/*
 * Tests standalone scene helpers: scale taken from a matrix, rectangle expansion, shader margins,
 * projection of rectangle corners when w is zero, bits per pixel of each pixel format, and an
 * inline vector that moves between inline and heap storage. The shader-margin and inline-vector
 * tests install a counting allocator as the library allocator. They remove it only after releasing
 * everything they allocated, so the final zero-outstanding check covers all of that memory.
 */
#include "math/RectTransform.h"
#include "memory/LibraryAllocation.h"
#include "ShaderTestSupport.h"
#include "recording/Shader.h"
#include "recording/ShaderMargins.h"
#include "stream/PixelFormatBits.h"
#include "stream/ResourceTypes.h"

#include <mirzel/testing/CountingAllocator.h>

#include <pyq/InlineVector.h>

#include <gtest/gtest.h>

namespace mirzel {
namespace {

TEST(SceneUtilities, MatrixScaleOfAQuarterTurnAfterAScale)
{
    Matrix4 m;
    m.M[0] = 0.0f;
    m.M[1] = -3.0f;
    m.M[4] = 2.0f;
    m.M[5] = 0.0f;
    // The expected values hold only if X is measured over M[0] and M[4] and Y over M[1] and M[5].
    // Those give lengths 2 and 3. Pairing M[0] with M[1] instead would swap them to 3 and 2.
    const Vec2 scale = GetMatrixScale(m);
    EXPECT_FLOAT_EQ(scale.X, 2.0f);
    EXPECT_FLOAT_EQ(scale.Y, 3.0f);
}

TEST(SceneUtilities, ExpandRect)
{
    // The margin is applied on both sides. X = 10 - 4 = 6 and Y = 10 - 2 = 8, while Width = 100 +
    // 2 × 4 = 108 and Height = 50 + 2 × 2 = 54.
    const Rect r = ExpandRect(Rect{10, 10, 0, 100, 50}, Vec2{4, 2});
    EXPECT_FLOAT_EQ(r.X, 6.0f);
    EXPECT_FLOAT_EQ(r.Y, 8.0f);
    EXPECT_FLOAT_EQ(r.Width, 108.0f);
    EXPECT_FLOAT_EQ(r.Height, 54.0f);
}

TEST(SceneUtilities, ShaderMargins)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    Shader* blend = testing::MakeShaderOfType(ShaderType::BlendMode);
    Shader* filter = testing::MakeShaderOfType(ShaderType::Filter);
    Shader* gradient = testing::MakeShaderOfType(ShaderType::LinearTwoStops);
    struct Case {
        const char* Name;
        Shader* Shaders[2];
        uint64_t Count;
        float Minimum;
        Vec2 Scale;
        Vec2 Margin;
    };
    // The blend row gives minimum × scale per axis: 4 × 2 = 8. The last row gives 1 × 3 and 1 × 1,
    // so each axis scales on its own. It also shows that a null slot ahead of a shader does not
    // end the scan over Count entries.
    const Case cases[] = {
        {"blend mode", {blend, nullptr}, 1, 4, {2, 2}, {8, 8}},
        {"filter takes at least the minimum", {filter, nullptr}, 1, 2, {1, 1}, {2, 2}},
        {"gradients add nothing", {gradient, nullptr}, 1, 5, {1, 1}, {0, 0}},
        {"null entries are skipped", {nullptr, blend}, 2, 1, {3, 1}, {3, 1}},
    };
    for (const Case& c : cases) {
        const Vec2 margin = ComputeShaderMargin(c.Shaders, c.Count, c.Minimum, c.Scale);
        EXPECT_FLOAT_EQ(margin.X, c.Margin.X) << c.Name;
        EXPECT_FLOAT_EQ(margin.Y, c.Margin.Y) << c.Name;
    }
    // The shaders are released before the allocator is removed, so their frees are counted by it.
    blend->Release();
    filter->Release();
    gradient->Release();
    SetLibraryAllocator(nullptr);
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

TEST(SceneUtilities, CornersWithAZeroWAreZeroed)
{
    Matrix4 m;
    m.M[12] = 1.0f; // w = x + 1: zero at x = -1
    Corner corners[4];
    // Corners 0 and 3 lie at x = -1, where w is 0, and come back all zero. Corners 1 and 2 lie at
    // x = 1, so w = 2 and their coordinates are divided by it: X = 1 / 2 = 0.5, and corner 2 at y
    // = 2 gets Y = 2 / 2 = 1.
    TransformRectCorners(Rect{-1, 0, 0, 2, 2}, m, corners);
    EXPECT_EQ(corners[0].X, 0.0f);
    EXPECT_EQ(corners[0].W, 0.0f);
    EXPECT_EQ(corners[3].W, 0.0f);
    EXPECT_FLOAT_EQ(corners[1].W, 2.0f);
    EXPECT_FLOAT_EQ(corners[1].X, 0.5f);
    EXPECT_FLOAT_EQ(corners[2].Y, 1.0f);
}

TEST(SceneUtilities, BitsPerPixel)
{
    struct Case {
        uint32_t Format;
        uint32_t Bits;
    };
    // Each listed format id is paired with its expected bit count. Id 54 and every id from 23 to
    // 51 are expected to report 0.
    for (const Case c : {Case{0, 32}, Case{52, 32}, Case{53, 32}, Case{1, 64}, Case{2, 128}, Case{4, 16}, Case{3, 8},
                         Case{22, 8}, Case{5, 4}, Case{21, 4}, Case{54, 0}})
        EXPECT_EQ(GetPixelFormatBitsPerPixel(PixelFormat(c.Format)), c.Bits) << c.Format;
    for (uint32_t format = 23; format <= 51; ++format)
        EXPECT_EQ(GetPixelFormatBitsPerPixel(PixelFormat(format)), 0u) << format;
}

// The inline vectors of the scratch and filter lists: appending one of the
// vector's own elements across the move to the heap, and the way back.
TEST(SceneUtilities, InlineVectorOfTargets)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    {
        pyq::InlineVector<RenderTextureDesc, 4, LibraryMemory> targets;
        for (uint32_t i = 0; i < 4; ++i) {
            RenderTextureDesc target{};
            target.ColorId = i;
            ASSERT_TRUE(targets.PushBack(target));
        }
        // The vector is full here, so this push moves storage to the heap while its argument
        // refers into the inline storage being left. Index 4 reading ColorId 1 shows the value
        // survived the move.
        ASSERT_TRUE(targets.PushBack(targets[1]));
        EXPECT_EQ(targets.Size(), 5u);
        EXPECT_EQ(targets[4].ColorId, 1u);
        EXPECT_FALSE(targets.IsInline());
        // Two pops leave three elements, so Reserve(3) fits the inline capacity of 4 and the
        // vector returns to inline storage. Element 2 keeps ColorId 2.
        targets.PopBack();
        targets.PopBack();
        ASSERT_TRUE(targets.Reserve(3));
        EXPECT_TRUE(targets.IsInline());
        EXPECT_EQ(targets[2].ColorId, 2u);
        // Reserving 8 leaves inline storage again. Deallocate must then drop the heap block and
        // leave the vector empty and inline.
        ASSERT_TRUE(targets.Reserve(8));
        targets.Deallocate();
        EXPECT_EQ(targets.Size(), 0u);
        EXPECT_TRUE(targets.IsInline());
    }
    SetLibraryAllocator(nullptr);
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

} // namespace
} // namespace mirzel
