// Text drawn into a half-float target, on llvmpipe: such a scene blends in
// linear light, so text colours reach the target linear like the shapes'.
// Where a glyph covers whole pixels the target holds the text colour, which
// encoded back to sRGB is the colour recorded.
#include "support/LibraryPixelHarness.h"

#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"

#include <mirzel/CommandBuffer.h>
#include <mirzel/Scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace mirzel {
namespace {

// Read in SetUp with an assertion, so a machine without this file fails the suite instead of
// skipping it.
constexpr const char* DejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct LinearTextCase {
    const char* Name;
    bool WithDrawText; // else DrawTextRun
    uint32_t SdfMode;  // the typeface's: 0 bitmap glyphs, 2 distance fields at this size
};

// Also sets the pen's baseline: 32 * 1.2 = 38.4 pixels down.
constexpr float TextSize = 32.0f;

std::ostream& operator<<(std::ostream& out, const LinearTextCase& c)
{
    return out << c.Name;
}

// The sRGB encoding applied to a clamped linear value. For example, 0.5 gives 1.055 * 0.5^(1/2.4)
// - 0.055 ≈ 0.735, and 0.735 * 255 rounds to 188.
int ToSrgbByte(float linear)
{
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float encoded = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return int(std::lround(encoded * 255.0f));
}

class GLLinearTextPixelTest : public testing::LibraryPixelTest, public ::testing::WithParamInterface<LinearTextCase> {
protected:
    // Returns early when the base fixture skipped or failed, so m_Typeface stays -1. The typeface
    // is built from m_Font's bytes using the case's SdfMode, and the half-float target is selected
    // only after that.
    void SetUp() override
    {
        LibraryPixelTest::SetUp();
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
            return;
        std::ifstream file(DejaVuSansPath, std::ios::binary);
        m_Font.assign(std::istreambuf_iterator<char>(file), {});
        ASSERT_FALSE(m_Font.empty()) << DejaVuSansPath;
        m_Typeface = m_Library->GetFontManager()->CreateTypeface(
            MemoryStreamReader::Create(m_Font.data(), uint32_t(m_Font.size())), {GetParam().SdfMode, 0});
        ASSERT_GE(m_Typeface, 0);

        UseHalfFloatTarget();
    }

    void TearDown() override
    {
        LibraryPixelTest::TearDown();
        m_Font.clear(); // read by the typeface until the library is gone
    }

    // The target's texels as floats, RGBA, row by row, after `record` drew
    // over a transparent clear.
    std::vector<float> Draw(const std::function<void(CommandBuffer&)>& record)
    {
        // Records a transparent clear, then the caller's drawing, into one buffer; executes it on
        // the scene and releases it; then reads m_WideTarget back.
        CommandBuffer* buffer = Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
        EXPECT_NE(buffer, nullptr);
        if (!buffer)
            return {};
        Color transparent;
        transparent.Alpha = 0.0f;
        buffer->Clear(transparent, false);
        record(*buffer);
        m_Scene->ExecuteBuffers(&buffer, 1, nullptr);
        buffer->Release();
        std::vector<float> texels(size_t(Width) * Height * 4);
        // Reading with GL_FLOAT keeps the half-float values unquantised; the texture binding is
        // cleared afterwards.
        const GLFunctions& gl = s_Loader->Functions();
        gl.glBindTexture(GL_TEXTURE_2D, m_WideTarget);
        gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
        return texels;
    }

    std::vector<char> m_Font;
    // Stays -1 until CreateTypeface succeeds; SetUp asserts it is non-negative.
    int32_t m_Typeface = -1;
};

TEST_P(GLLinearTextPixelTest, FullyCoveredPixelsHoldTheTextColour)
{
    const LinearTextCase& param = GetParam();
    // Dark ink, where a colour taken as linear shows lightest once encoded,
    // and a bright one.
    for (const std::array<int, 3>& srgb : {std::array<int, 3>{30, 30, 40}, std::array<int, 3>{220, 120, 60}}) {
        SCOPED_TRACE(std::to_string(srgb[0]) + " " + std::to_string(srgb[1]) + " " + std::to_string(srgb[2]));
        Paint paint;
        // Color takes alpha first. The sRGB bytes go in divided by 255, and the target holds them
        // as linear values, so the check encodes them back with ToSrgbByte.
        paint.PaintColor = Color{1.0f, float(srgb[0]) / 255.0f, float(srgb[1]) / 255.0f, float(srgb[2]) / 255.0f};
        paint.TextSize = TextSize;
        paint.TextValue = m_Typeface;
        paint.StrokeWidth = 0.0f;
        const std::string text = "HIEL";
        const Point3 pen{4.0f, TextSize * 1.2f, 0.0f};
        const std::vector<float> texels = Draw([&](CommandBuffer& buffer) {
            if (param.WithDrawText)
                buffer.DrawText(text.data(), uint32_t(text.size()), pen, nullptr, Color{}, paint);
            else
                buffer.DrawTextRun(text.data(), uint32_t(text.size()), pen, nullptr, paint);
        });
        ASSERT_EQ(texels.size(), size_t(Width) * Height * 4);
        EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());

        uint32_t covered = 0, mismatches = 0;
        // Only texels with alpha of at least 0.999 count as fully covered; partly covered edge
        // texels are blends and are skipped.
        for (size_t at = 0; at < texels.size(); at += 4) {
            if (texels[at + 3] < 0.999f)
                continue;
            ++covered;
            const int seen[3] = {ToSrgbByte(texels[at]), ToSrgbByte(texels[at + 1]), ToSrgbByte(texels[at + 2])};
            bool within = true;
            for (int c = 0; c < 3; ++c)
                within = within && std::abs(seen[c] - srgb[c]) <= 2;
            // Every mismatch is counted, but only the first five are reported with their
            // coordinates.
            if (!within && mismatches++ < 5)
                ADD_FAILURE() << "pixel " << (at / 4) % Width << "," << (at / 4) / Width << ": " << seen[0] << " "
                              << seen[1] << " " << seen[2];
        }
        // Requires more than 50 fully covered texels, so an empty or all-fringe drawing cannot
        // pass vacuously.
        EXPECT_GT(covered, 50u) << "no glyph covers whole pixels";
        EXPECT_EQ(mismatches, 0u) << "of " << covered << " fully covered pixels";
    }
}

// The four rows cover both drawing calls with bitmap and distance-field glyphs; each row's Name
// becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(DejaVuSans, GLLinearTextPixelTest,
                         ::testing::Values(LinearTextCase{"RunBitmap", false, 0}, LinearTextCase{"RunField", false, 2},
                                           LinearTextCase{"TextBitmap", true, 0}, LinearTextCase{"TextField", true, 2}),
                         [](const ::testing::TestParamInfo<LinearTextCase>& row) {
                             return std::string(row.param.Name);
                         });

} // namespace
} // namespace mirzel
