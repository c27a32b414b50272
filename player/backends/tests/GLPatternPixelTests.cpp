// An image pattern whose image covers only part of its texture (as an atlas
// entry does) filled through the whole library on llvmpipe: the region's
// tiles, its origin and clamping, against the texel each pixel must show.
#include "support/LibraryPixelHarness.h"

#include "scene/SceneImpl.h"

#include <mirzel/Shader.h>
#include <mirzel/ShaderManager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace mirzel {
namespace {

using testing::RgbaImage;

constexpr uint32_t TextureSide = 8;
constexpr uint32_t RegionSide = 4;
constexpr float TileSide = 32.0f; // 8 pixels per texel

// The image's texels (the top-left 4 x 4) differ by row and column; the
// rest of the texture is black, so a tile sampling outside the image shows.
std::vector<uint8_t> AtlasTexels()
{
    std::vector<uint8_t> texels(TextureSide * TextureSide * 4, 0);
    for (uint32_t y = 0; y < TextureSide; ++y)
        for (uint32_t x = 0; x < TextureSide; ++x) {
            uint8_t* p = &texels[(y * TextureSide + x) * 4];
            p[3] = 255;
            if (x >= RegionSide || y >= RegionSide)
                continue;
            p[0] = uint8_t(40 + 50 * x);
            p[1] = uint8_t(40 + 50 * y);
            p[2] = 200;
        }
    return texels;
}

struct PatternCase {
    const char* Name;
    uint32_t RepeatMode; // 0 both axes, 3 clamped
    float StartX, StartY; // region pixels at the rectangle's corner
};

class GLPatternPixelTest : public testing::LibraryPixelTest {};

TEST_F(GLPatternPixelTest, ImagePartOfItsTextureTilesWithOriginAndClamp)
{
    ShaderManager* manager = GetSceneShaderManager(m_Scene);
    ASSERT_NE(manager, nullptr);
    std::vector<uint8_t> texels = AtlasTexels();
    const Rect area{8, 4, 0, 120, 80};
    const PatternCase cases[] = {{"repeat", 0, 1, 2}, {"clamp", 3, 1, 2}, {"repeat from the corner", 0, 0, 0}};
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ShaderTextureDescription description;
        description.ImageId = 1;
        description.RepeatMode = c.RepeatMode;
        description.HasStartPosition = 1;
        description.StartX = c.StartX;
        description.StartY = c.StartY;
        description.Further[1] = description.Further[2] = TileSide;
        Shader* shader = manager->CreateTextureShader(description);
        ASSERT_NE(shader, nullptr);
        const RgbaImage got = Render([&](CommandBuffer& buffer) {
            ImageDescription image;
            image.Width = image.Height = TextureSide;
            image.ContentWidth = image.ContentHeight = RegionSide;
            image.MipLevels = 1;
            buffer.CreateImageWithData(Image{1}, image, texels.data(), uint32_t(texels.size()), false);
            Paint paint;
            buffer.FillRect(area, paint, shader);
        });
        shader->Release();

        const float texel = TileSide / RegionSide;
        // Clamped, the pattern covers one tile from the rectangle's corner.
        const float coveredWidth = c.RepeatMode == 3 ? TileSide : area.Width;
        const float coveredHeight = c.RepeatMode == 3 ? TileSide : area.Height;
        int mismatches = 0;
        for (uint32_t y = 0; y < Height; ++y) {
            for (uint32_t x = 0; x < Width; ++x) {
                const float px = float(x) + 0.5f - area.X, py = float(y) + 0.5f - area.Y;
                const uint8_t* seen = got.At(x, y);
                const bool outside = px < -1 || py < -1 || px > coveredWidth + 1 || py > coveredHeight + 1;
                if (outside) {
                    if (seen[3] != 0 && mismatches++ < 8)
                        ADD_FAILURE() << "(" << x << ", " << y << ") drawn outside the pattern";
                    continue;
                }
                const float u = px / texel + c.StartX, v = py / texel + c.StartY;
                // Linear sampling blends neighbouring texels: the pixels
                // nearest each texel's centre only (within 1/16 of a texel).
                // There a texel differs from its value by at most 1/16 of
                // its neighbours' difference per axis: 3/255 inside the
                // image, up to 23/255 at its far corner, whose neighbours are
                // the black beyond it (the sampler clamps to the texture, not
                // the image). A wrong texel is 50/255 off.
                const float fu = u - std::floor(u), fv = v - std::floor(v);
                if (px < 0 || py < 0 || px > coveredWidth || py > coveredHeight || std::fabs(fu - 0.5f) > 0.07f ||
                    std::fabs(fv - 0.5f) > 0.07f)
                    continue;
                const uint32_t i = uint32_t(std::floor(u)) % RegionSide, j = uint32_t(std::floor(v)) % RegionSide;
                const int want[4] = {int(40 + 50 * i), int(40 + 50 * j), 200, 255};
                for (int k = 0; k < 4; ++k)
                    if (std::abs(int(seen[k]) - want[k]) > 24 && mismatches++ < 8)
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": " << int(seen[k])
                                      << ", want " << want[k] << " (texel " << i << ", " << j << ")";
            }
        }
    }
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

} // namespace
} // namespace mirzel
