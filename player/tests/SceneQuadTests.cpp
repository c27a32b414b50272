// The scene-quad maths and the Direct3D 11 window renderer's format tables,
// checked to the bit on every platform.
#include "renderers/d3d11/RendererDX11Formats.h"
#include "renderers/scene/SceneMath.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

using scene::Matrix4;

// The comparison is exact for floats and names the index that fails. The expected values below are
// chosen to be exactly representable.
void ExpectMatrix(const Matrix4& actual, const Matrix4& expected)
{
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "element " << i;
}

TEST(SceneMathTest, TheCubeHasTwelveTrianglesAndOnlyItsFirstFaceIsTextured)
{
    // 1152 bytes pins the size of the table. For twelve triangles this is 36 vertices of 32 bytes
    // each.
    static_assert(sizeof scene::CubeVertices == 1152);
    for (uint32_t i = 0; i < scene::CubeVertexCount; ++i) {
        const scene::SceneVertex& vertex = scene::CubeVertices[i];
        for (float coordinate : vertex.Position)
            EXPECT_EQ(coordinate * coordinate, 1.0f) << "vertex " << i;
        // Only the first quad has texture coordinates. Every vertex after it must have zero
        // coordinates.
        if (i >= scene::QuadVertexCount) {
            EXPECT_EQ(vertex.TexCoord[0], 0.0f);
            EXPECT_EQ(vertex.TexCoord[1], 0.0f);
        }
        // Every vertex lies on the face its normal names.
        for (int axis = 0; axis < 3; ++axis) {
            if (vertex.Normal[axis] != 0.0f) {
                EXPECT_EQ(vertex.Position[axis], vertex.Normal[axis]) << "vertex " << i;
            }
        }
    }
    // The first face is two triangles at z = -1. The texture coordinate 0 goes with x = -1 and
    // with y = 1.
    const float firstFace[6][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0},  {-1, -1, 0, 1},
                                   {1, -1, 1, 1}, {-1, -1, 0, 1}, {1, 1, 1, 0}};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(scene::CubeVertices[i].Position[0], firstFace[i][0]);
        EXPECT_EQ(scene::CubeVertices[i].Position[1], firstFace[i][1]);
        EXPECT_EQ(scene::CubeVertices[i].Position[2], -1.0f);
        EXPECT_EQ(scene::CubeVertices[i].TexCoord[0], firstFace[i][2]);
        EXPECT_EQ(scene::CubeVertices[i].TexCoord[1], firstFace[i][3]);
    }
}

TEST(SceneMathTest, ThePerspectiveTakesThirtyTwoAndAHalfRadians)
{
    // The expected elements are written as hex floats so that the comparison is bit-exact for a
    // 1280x720 window.
    const Matrix4 projection = scene::ScenePerspective(1280.0f, 720.0f);
    ExpectMatrix(projection, Matrix4{0x1.30cfa6p-2f, 0, 0, 0, 0, 0x1.0ef176p-1f, 0, 0, 0, 0, -1.0000001f, -1, 0, 0,
                                     -0.000100000005f, 0});
}

TEST(SceneMathTest, AFlatCameraScalesByTheWindowAndKeepsTheIdentityProjection)
{
    scene::SceneBlocks blocks;
    blocks.InitializeProjection(1280.0f, 720.0f);
    SceneCamera flat;
    flat.Eye[0] = 4.0f;
    flat.Flat = true;
    flat.Width = 1280.0f;
    flat.Height = 720.0f;
    blocks.SetCamera(flat);
    ExpectMatrix(blocks.Vertex().Projection, scene::IdentityMatrix());
    // A flat camera's view scales x by 1/width and y by 1/height. 1/1280 is exactly 0.00078125 as
    // a float.
    ExpectMatrix(blocks.Vertex().View, Matrix4{1.0f / 1280, 0, 0, 0, 0, 1.0f / 720, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_EQ(blocks.Vertex().View[0], 0.00078125f);
    EXPECT_EQ(blocks.Pixel().Eye[0], 4.0f);

    // A later perspective camera replaces the view and the eye only.
    SceneCamera looking;
    looking.Eye[2] = 5.0f;
    blocks.SetCamera(looking);
    ExpectMatrix(blocks.Vertex().Projection, scene::IdentityMatrix());
    // The translation -5 is the eye's z of 5 negated, and the projection stays at the identity set
    // by the flat camera.
    ExpectMatrix(blocks.Vertex().View, Matrix4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1});
    EXPECT_EQ(blocks.Pixel().Eye[0], 0.0f);
    EXPECT_EQ(blocks.Pixel().Eye[2], 5.0f);
}

TEST(SceneMathTest, LookAtIsRightHandedWithYUp)
{
    const float eye[3] = {3.0f, 0.0f, 0.0f};
    const float target[3] = {0.0f, 0.0f, 0.0f};
    // Looking down -x: s = f x up = (0, 0, -1), u = (0, 1, 0).
    ExpectMatrix(scene::LookAt(eye, target), Matrix4{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -3, 1});
}

TEST(SceneMathTest, TheInverseIsByCofactorsAndZeroForASingularWorld)
{
    const float position[3] = {10.0f, -4.0f, 2.0f};
    const float scale[3] = {2.0f, 4.0f, 0.5f};
    const Matrix4 world = scene::CubeWorld(position, scale);
    // CubeWorld places the translation in elements 3, 7 and 11 and the scale on the diagonal.
    ExpectMatrix(world, Matrix4{2, 0, 0, 10, 0, 4, 0, -4, 0, 0, 0.5f, 2, 0, 0, 0, 1});
    // Each axis inverts to 1/scale and -position/scale, so x gives 0.5 and -5, y gives 0.25 and 1,
    // and z gives 2 and -4.
    ExpectMatrix(scene::InverseByCofactors(world), Matrix4{0.5f, 0, 0, -5, 0, 0.25f, 0, 1, 0, 0, 2, -4, 0, 0, 0, 1});

    const Matrix4 general{2, 1, 0, 3, 0, 1, 4, 1, 1, 0, 1, 0, 0, 2, 0, 1};
    const Matrix4 inverse = scene::InverseByCofactors(general);
    // A general matrix is checked by its product with the inverse, which must be the identity
    // within 1e-5.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += general[size_t(i * 4 + k)] * inverse[size_t(k * 4 + j)];
            EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
        }
    }

    // The second row is twice the first, so the determinant is 0 and the result is all zeros.
    const Matrix4 singular{1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 1};
    ExpectMatrix(scene::InverseByCofactors(singular), Matrix4{});
}

TEST(SceneMathTest, DrawsFillTheirPartOfTheBlocksAndKeepTheRest)
{
    scene::SceneBlocks blocks;
    const float first[3] = {1, 2, 3};
    const float second[3] = {4, 5, 6};
    blocks.SetVectors(first, second);
    const float position[3] = {0, 0, 0};
    const float scale[3] = {1, 1, 1};
    const float colour[3] = {0.25f, 0.5f, 0.75f};
    // A cube draw clears Textured and sets the cube colour that the quad draw later keeps.
    blocks.PrepareCube(position, scale, colour);
    EXPECT_EQ(blocks.Pixel().Textured[0], 0u);
    const float quad[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const float a[2] = {0.5f, 0.25f};
    const float b[2] = {0.125f, 2.0f};
    // Each 64-bit value holds two floats copied byte for byte, and PrepareQuad unpacks them into
    // Values.
    uint64_t valueA = 0;
    uint64_t valueB = 0;
    std::memcpy(&valueA, a, 8);
    std::memcpy(&valueB, b, 8);
    blocks.PrepareQuad(quad, valueA, valueB);

    const scene::PixelBlock& pixel = blocks.Pixel();
    EXPECT_EQ(pixel.Textured[0], 1u);
    EXPECT_EQ(pixel.Values[0], 0.5f);
    EXPECT_EQ(pixel.Values[1], 0.25f);
    EXPECT_EQ(pixel.Values[2], 0.125f);
    EXPECT_EQ(pixel.Values[3], 2.0f);
    EXPECT_EQ(pixel.CubeColour[2], 0.75f); // the cube's colour stays
    EXPECT_EQ(pixel.FirstVector[0], 1.0f);  // register 2
    EXPECT_EQ(pixel.SecondVector[0], 4.0f); // register 1
    // The quad matrix has 0 in its last element, so this world is singular and its inverse is all
    // zeros.
    ExpectMatrix(blocks.Vertex().InverseWorld, Matrix4{}); // a singular world
    // The offsets pin the byte layout of the pixel block, which the shader reads.
    EXPECT_EQ(offsetof(scene::PixelBlock, SecondVector), 16u);
    EXPECT_EQ(offsetof(scene::PixelBlock, FirstVector), 32u);
    EXPECT_EQ(offsetof(scene::PixelBlock, Textured), 80u);
}

TEST(RendererDX11FormatsTest, PixelFormatsMapToTheirDxgiFormats)
{
    using namespace dx11b;
    const struct {
        uint32_t PixelFormat;
        uint32_t Dxgi;
    } cases[] = {
        {0, DxgiValue::R8G8B8A8Unorm},      {1, DxgiValue::R16G16B16A16Float}, {2, DxgiValue::R32G32B32A32Float},
        {3, DxgiValue::R8Unorm},            {4, DxgiValue::R16Unorm},          {5, DxgiValue::BC1Unorm},
        {7, DxgiValue::BC3Unorm},           {10, DxgiValue::BC6HSf16},         {11, DxgiValue::BC7Unorm},
        {12, DxgiValue::R8G8B8A8Unorm},     {51, DxgiValue::R8G8B8A8Unorm},    {52, DxgiValue::R8G8B8A8UnormSrgb},
        {53, DxgiValue::B8G8R8A8Unorm}, // BGRA keeps its channel order
        {54, DxgiValue::R8G8B8A8Unorm},
    };
    // Formats 12, 51 and 54 map to the same format as format 0. Only 53 keeps its BGRA order.
    for (const auto& tested : cases)
        EXPECT_EQ(TextureDxgiFormat(tested.PixelFormat), tested.Dxgi) << tested.PixelFormat;
    EXPECT_EQ(BackBufferDxgiFormat(0), DxgiValue::R8G8B8A8Unorm);
    EXPECT_EQ(BackBufferDxgiFormat(1), DxgiValue::R16G16B16A16Float);
    EXPECT_EQ(BackBufferDxgiFormat(2), DxgiValue::R10G10B10A2Unorm);
    // An unlisted back-buffer format, 3, falls back to R8G8B8A8Unorm.
    EXPECT_EQ(BackBufferDxgiFormat(3), DxgiValue::R8G8B8A8Unorm);
}

TEST(RendererDX11FormatsTest, InitialDataLevelsFollowEachOtherInWholeBlocks)
{
    using namespace dx11b;
    LevelData levels[MaxInitialLevels];
    // 10x6 is 3x2 blocks, so the row pitch is 3 × 8 = 24 and the level takes 48 bytes. 5x3 is 2x1
    // blocks, 16 bytes, at offset 48. 2x1 is one block of 8 bytes at 48 + 16 = 64.
    ASSERT_EQ(InitialDataLevels(10, 6, 3, 5, levels), 3u); // BC1: 4x4 blocks of 8 bytes
    EXPECT_EQ(levels[0].RowPitch, 24u);
    EXPECT_EQ(levels[0].Bytes, 48u);
    EXPECT_EQ(levels[1].Offset, 48u); // 5x3
    EXPECT_EQ(levels[1].RowPitch, 16u);
    EXPECT_EQ(levels[1].Bytes, 16u);
    EXPECT_EQ(levels[2].Offset, 64u); // 2x1: one block
    EXPECT_EQ(levels[2].Bytes, 8u);

    // Format 0 uses 4 bytes per pixel, so a 3-wide row takes 12 bytes and 2 rows take 24.
    ASSERT_EQ(InitialDataLevels(3, 2, 1, 0, levels), 1u);
    EXPECT_EQ(levels[0].RowPitch, 12u);
    EXPECT_EQ(levels[0].Bytes, 24u);
    // 20 levels are capped at MaxInitialLevels.
    ASSERT_EQ(InitialDataLevels(1u << 20, 1, 20, 0, levels), MaxInitialLevels);
    // A format past the table still gives one level, but with a size of 0.
    EXPECT_EQ(InitialDataLevels(8, 8, 1, 60, levels), 1u);
    EXPECT_EQ(levels[0].Bytes, 0u); // past the block table
}

} // namespace
