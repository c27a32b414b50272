// Blur effects drawn through the whole library on llvmpipe: a hard-edged
// square in an image target, blurred in place and drawn into the target.
// Narrow blurs are checked against their passes' taps computed on the CPU,
// wide ones against a double-precision Gaussian of their passes' sigma.
#include "support/LibraryPixelHarness.h"
#include "support/PixelComparison.h"

#include "execution/BlurKernel.h"

#include <mirzel/RenderingLibrary.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mirzel {
namespace {

using testing::RgbaImage;

constexpr uint32_t W = 160;
constexpr uint32_t H = 96;
constexpr Rect Square{72.0f, 40.0f, 0.0f, 16.0f, 16.0f};
constexpr float SquareColor[4] = {1.0f, 0.5f, 0.25f, 1.0f}; // r, g, b, a

// One channel of the unblurred picture: the square on transparent black.
std::vector<double> SquareChannel(double value)
{
    std::vector<double> out(size_t(W) * H, 0.0);
    for (uint32_t y = uint32_t(Square.Y); y < uint32_t(Square.Y + Square.Height); ++y) {
        for (uint32_t x = uint32_t(Square.X); x < uint32_t(Square.X + Square.Width); ++x)
            out[size_t(y) * W + x] = value;
    }
    return out;
}

// A pass of the kernel along one axis with bilinear taps clamped to the
// texel centres, stored as 8-bit values.
std::vector<double> Pass(const std::vector<double>& in, const BlurKernel& kernel, uint32_t taps, bool horizontal)
{
    const uint32_t length = horizontal ? W : H;
    std::vector<double> out(in.size());
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            const auto texel = [&](int32_t i) {
                i = std::clamp(i, 0, int32_t(length) - 1);
                return horizontal ? in[size_t(y) * W + uint32_t(i)] : in[size_t(uint32_t(i)) * W + x];
            };
            const auto sample = [&](double c) {
                c = std::clamp(c, 0.5, double(length) - 0.5) - 0.5;
                const double i0 = std::floor(c);
                const double f = c - i0;
                return (1.0 - f) * texel(int32_t(i0)) + f * texel(int32_t(i0) + 1);
            };
            const double centre = (horizontal ? x : y) + 0.5;
            double sum = 0.0;
            for (uint32_t t = 0; t < taps; ++t) {
                const double offset = double(kernel.Offsets[t][0]);
                sum += double(kernel.Weights[t]) * (sample(centre + offset) + sample(centre - offset));
            }
            out[size_t(y) * W + x] = std::round(std::clamp(sum, 0.0, 1.0) * 255.0) / 255.0;
        }
    }
    return out;
}

double Phi(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// The square blurred by a continuous Gaussian of the blur's sigma.
double Gaussian(double value, uint32_t x, uint32_t y, double sigma)
{
    const auto along = [&](double centre, double from, double to) {
        return Phi((to - centre) / sigma) - Phi((from - centre) / sigma);
    };
    return value * along(x + 0.5, double(Square.X), double(Square.X + Square.Width)) *
           along(y + 0.5, double(Square.Y), double(Square.Y + Square.Height));
}

RgbaImage ToImage(const std::vector<double> (&channels)[4])
{
    RgbaImage image{W, H, std::vector<uint8_t>(size_t(W) * H * 4)};
    for (size_t i = 0; i < size_t(W) * H; ++i) {
        for (int c = 0; c < 4; ++c)
            image.Bytes[i * 4 + c] = uint8_t(std::lround(std::clamp(channels[c][i], 0.0, 1.0) * 255.0));
    }
    return image;
}

RgbaImage TapsReference(float width)
{
    BlurKernel kernel;
    const uint32_t taps = ComputeBlurKernel(kernel, width);
    std::vector<double> channels[4];
    for (int c = 0; c < 4; ++c)
        channels[c] = Pass(Pass(SquareChannel(double(SquareColor[c] * SquareColor[3])), kernel, taps, true), kernel, taps,
                           false);
    return ToImage(channels);
}

// Wide blurs run at half size with half the width, whose passes take the
// narrow-width sigma up to 3 half pixels; the way down (a 2-pixel box) and up
// (a 2-pixel tent) adds 1/4 + 2/3 of a squared pixel.
double HalfSizeSigma(float width)
{
    const double half = double(width) / 2.0;
    const double passes = 2.0 * (half > 3.0 ? half / 3.2552474 : 0.1 * half + 0.6);
    return std::sqrt(passes * passes + 0.25 + 2.0 / 3.0);
}

RgbaImage GaussianReference(float width)
{
    const double sigma = HalfSizeSigma(width);
    std::vector<double> channels[4];
    for (int c = 0; c < 4; ++c) {
        channels[c].resize(size_t(W) * H);
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x)
                channels[c][size_t(y) * W + x] = Gaussian(double(SquareColor[c] * SquareColor[3]), x, y, sigma);
        }
    }
    return ToImage(channels);
}

struct Difference {
    int Worst = 0;
    double Mean = 0.0;
};

Difference Compare(const RgbaImage& got, const RgbaImage& want)
{
    Difference d;
    double sum = 0.0;
    for (size_t i = 0; i < got.Bytes.size(); ++i) {
        const int delta = std::abs(int(got.Bytes[i]) - int(want.Bytes[i]));
        d.Worst = std::max(d.Worst, delta);
        sum += delta;
    }
    d.Mean = sum / double(got.Bytes.size());
    return d;
}

class GLBlurPixelTest : public testing::LibraryPixelTest {
protected:
    // The square in a surface, blurred by `width`, drawn 1:1 into the target.
    RgbaImage Blurred(float width)
    {
        const Surface surface = Library::GetSurfaceName();
        Render([&](CommandBuffer& buffer) { buffer.CreateSurface(surface, SurfaceSize{W, H, 1}, false); });
        CommandBuffer* content = Library::CreateBufferForSurface(surface, 4096, 0, CommandBuffer::NoOptions);
        EXPECT_NE(content, nullptr);
        if (!content)
            return RgbaImage{};
        Color transparent;
        transparent.Alpha = 0.0f;
        content->Clear(transparent, false);
        Paint paint;
        paint.PaintColor = Color{SquareColor[3], SquareColor[0], SquareColor[1], SquareColor[2]};
        content->FillRect(Square, paint);
        content->ApplyBlurEffect(width);
        const Rect whole{0, 0, 0, float(W), float(H)};
        RgbaImage image = Render(
            [&](CommandBuffer& buffer) {
                Paint copy;
                buffer.DrawSurface(surface, whole, whole, copy);
            },
            {content});
        Render([&](CommandBuffer& buffer) { buffer.DestroySurface(surface); });
        return image;
    }
};

TEST_F(GLBlurPixelTest, NarrowBlursFollowTheirTaps)
{
    for (float width : {1.0f, 2.0f, 3.0f, 3.5f}) {
        SCOPED_TRACE(width);
        const Difference d = Compare(Blurred(width), TapsReference(width));
        EXPECT_LE(d.Worst, 2);
    }
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

TEST_F(GLBlurPixelTest, WideBlursFollowAGaussian)
{
    for (float width : {4.0f, 8.0f, 24.0f, 40.0f, 94.0f}) {
        SCOPED_TRACE(width);
        const Difference d = Compare(Blurred(width), GaussianReference(width));
        EXPECT_LE(d.Worst, 8);
        EXPECT_LE(d.Mean, 2.0);
    }
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

} // namespace
} // namespace mirzel
