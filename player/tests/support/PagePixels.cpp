#include "support/PagePixels.h"

#include "shading/ShadingReference.h"

#include <velmor/DemonstrationPage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace pagepixels {

namespace {

namespace page = velmor::standin::page;

constexpr uint32_t Width = page::Width;
constexpr uint32_t Height = page::Height;

// A window pixel and the colour the page puts there.
struct Probe {
    int X, Y;
    Rgb Colour;
    const char* What;
};

// The window's transfer for the probes being made.
Transfer g_Transfer = Transfer::Srgb;

double Decode(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A linear channel as the window shows it.
int Shown(double linear)
{
    linear = std::clamp(linear, 0.0, 1.0);
    const double shown = g_Transfer == Transfer::LinearPower ? std::pow(linear, 1.0 / 2.2)
                         : linear <= 0.0031308              ? linear * 12.92
                                                            : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return int(std::lround(shown * 255.0));
}

// A shown channel back in the space the view blends in.
double Unshown(int shown)
{
    const double c = shown / 255.0;
    if (g_Transfer == Transfer::Srgb)
        return c;
    return g_Transfer == Transfer::LinearPower ? std::pow(c, 2.2) : Decode(c);
}

Rgb Over(page::PageColor colour, page::PageColor below)
{
    const double a = colour.A / 255.0;
    const auto mix = [a](int top, int bottom) {
        if (g_Transfer == Transfer::Srgb)
            return int(std::lround(top * a + bottom * (1.0 - a)));
        return Shown(Decode(top / 255.0) * a + Decode(bottom / 255.0) * (1.0 - a));
    };
    return {mix(colour.R, below.R), mix(colour.G, below.G), mix(colour.B, below.B)};
}

Rgb Opaque(page::PageColor colour)
{
    colour.A = 255;
    return Over(colour, colour);
}

// Points 2 px inside a filled shape (its straight edges' and its middle; a
// circle's four extremes), where no edge blending reaches.
void AddShapeProbes(const page::Shape& shape, std::vector<Probe>& probes)
{
    const int left = int(shape.X), top = int(shape.Y);
    const int right = int(shape.X + shape.Width) - 1, bottom = int(shape.Y + shape.Height) - 1;
    const int midX = int(shape.X + shape.Width / 2), midY = int(shape.Y + shape.Height / 2);
    const Rgb colour = Over(shape.Color, page::Background);
    if (shape.Kind == page::ShapeKind::Rectangle) {
        for (int y : {top + 2, midY, bottom - 2})
            for (int x : {left + 2, midX, right - 2})
                probes.push_back({x, y, colour, "rectangle"});
        return;
    }
    const int inset = shape.Kind == page::ShapeKind::Circle ? 3 : 2;
    probes.push_back({midX, midY, colour, "middle"});
    probes.push_back({left + inset, midY, colour, "left edge"});
    probes.push_back({right - inset, midY, colour, "right edge"});
    probes.push_back({midX, top + inset, colour, "top edge"});
    probes.push_back({midX, bottom - inset, colour, "bottom edge"});
}

// Every texel of an image drawn 1:1; of a scaled one, points 2 px inside each
// corner of every block, where filtering sees only that block.
void AddImageProbes(const page::Shape& shape, std::vector<Probe>& probes)
{
    const int scale = int(shape.Width) / int(page::ImageSize);
    if (scale == 1) {
        for (uint32_t y = 0; y < page::ImageSize; ++y)
            for (uint32_t x = 0; x < page::ImageSize; ++x)
                probes.push_back(
                    {int(shape.X) + int(x), int(shape.Y) + int(y), Opaque(page::ImageTexel(x, y)), "image texel"});
        return;
    }
    const int block = int(page::ImageBlock) * scale;
    for (uint32_t by = 0; by < page::ImageSize / page::ImageBlock; ++by) {
        for (uint32_t bx = 0; bx < page::ImageSize / page::ImageBlock; ++bx) {
            const Rgb colour = Opaque(page::ImageTexel(bx * page::ImageBlock, by * page::ImageBlock));
            const int x0 = int(shape.X) + int(bx) * block, y0 = int(shape.Y) + int(by) * block;
            for (int y : {y0 + 2, y0 + block - 3})
                for (int x : {x0 + 2, x0 + block - 3})
                    probes.push_back({x, y, colour, "scaled image"});
        }
    }
}

bool Near(const page::Shape& shape, int x, int y, int margin)
{
    return x >= int(shape.X) - margin && x < int(shape.X + shape.Width) + margin && y >= int(shape.Y) - margin &&
           y < int(shape.Y + shape.Height) + margin;
}

// The page table's probes: inside each shape (the frame square, whose colour
// changes every frame, left out) and between shapes, on a grid.
std::vector<Probe> PageProbes()
{
    std::vector<Probe> probes;
    for (const page::Shape& shape : page::Shapes) {
        if (shape.Kind == page::ShapeKind::Image)
            AddImageProbes(shape, probes);
        else if (shape.Kind != page::ShapeKind::FrameSquare)
            AddShapeProbes(shape, probes);
    }
    // The clipped rectangle shows inside the clip only: not in the clip's
    // cut corner nor beyond its edges.
    const page::Shape& clip = page::ClippingShape;
    const Rgb clipped = Opaque(page::ClippedShape.Color);
    const Rgb background = Opaque(page::Background);
    const int left = int(clip.X), top = int(clip.Y), right = int(clip.X + clip.Width), bottom = int(clip.Y + clip.Height);
    probes.push_back({left + 4, top + 20, clipped, "clipped shape"});
    probes.push_back({right - 5, bottom - 20, clipped, "clipped shape"});
    probes.push_back({left + 30, top + 25, clipped, "clipped shape"});
    probes.push_back({left + 1, top + 1, background, "clip corner"});
    probes.push_back({right - 2, bottom - 2, background, "clip corner"});
    probes.push_back({left - 5, top + 25, background, "outside the clip"});
    probes.push_back({left + 30, top - 2, background, "outside the clip"});
    // The card over its shadow (the gradient is checked on its own).
    AddShapeProbes(page::CardShape, probes);
    // The paths: the holed square's ring and its hole, the stroke along
    // both lines and at their round join, the dashes and the gaps between.
    const page::Shape& square = page::HoledSquare;
    const Rgb ring = Opaque(square.Color);
    const int sx = int(square.X), sy = int(square.Y), size = int(square.Width), inset = int(page::HoleInset);
    probes.push_back({sx + 2, sy + size / 2, ring, "path ring"});
    probes.push_back({sx + size / 2, sy + size - 3, ring, "path ring"});
    probes.push_back({sx + size / 2, sy + size / 2, background, "path hole"});
    probes.push_back({sx + inset + 2, sy + inset + 2, background, "path hole"});
    const Rgb stroke = Opaque(page::JoinedStrokeColor);
    const page::PagePoint* joint = page::JoinedStroke;
    for (int i = 0; i < 2; ++i)
        probes.push_back({int((joint[i].X + joint[i + 1].X) / 2), int((joint[i].Y + joint[i + 1].Y) / 2), stroke,
                          "stroke"});
    probes.push_back({int(joint[1].X), int(joint[1].Y), stroke, "round join"});
    probes.push_back({int(joint[1].X), int(joint[1].Y) - 14, background, "inside the stroke's corner"});
    const Rgb dash = Opaque(page::DashedLineColor);
    const page::PagePoint* dashed = page::DashedLine;
    for (float x = dashed[0].X; x + page::DashOn <= dashed[1].X; x += page::DashOn + page::DashOff) {
        probes.push_back({int(x + page::DashOn / 2), int(dashed[0].Y), dash, "dash"});
        if (x + page::DashOn + page::DashOff <= dashed[1].X)
            probes.push_back({int(x + page::DashOn + page::DashOff / 2), int(dashed[0].Y), background, "dash gap"});
    }
    for (int y = 2; y < int(Height) - 2; y += 6) {
        for (int x = 2; x < int(Width) - 2; x += 6) {
            bool between = !Near(page::ClippedShape, x, y, 3) && !Near(page::GradientShape, x, y, 3) &&
                           !Near(page::ShadowArea, x, y, 3) && !Near(page::ColorGlyphSquare, x, y, 3) &&
                           !Near(page::SublayerArea, x, y, 3);
            for (const page::Shape& shape : page::Shapes)
                between = between && !Near(shape, x, y, 3);
            for (const page::Shape& area : page::PathAreas)
                between = between && !Near(area, x, y, 3);
            if (between)
                probes.push_back({x, y, Opaque(page::Background), "between shapes"});
        }
    }
    // Text goes over shapes and background alike: its boxes are checked on their own.
    std::erase_if(probes, [](const Probe& probe) {
        for (const page::TextLine& line : page::TextLines) {
            if (Near(line.Box, probe.X, probe.Y, 1))
                return true;
        }
        return false;
    });
    return probes;
}

// What the page shows under a text line's box before the text: the last
// table shape holding the box's middle, else the background.
Rgb UnderText(const page::TextLine& line)
{
    const int x = int(line.Box.X + line.Box.Width / 2), y = int(line.Box.Y + line.Box.Height / 2);
    Rgb under = Opaque(page::Background);
    for (const page::Shape& shape : page::Shapes) {
        if (shape.Kind != page::ShapeKind::Image && shape.Kind != page::ShapeKind::FrameSquare && Near(shape, x, y, 0))
            under = Over(shape.Color, page::Background);
    }
    return under;
}

// The darkest pixel (least channel sum) of a text line's box.
Rgb DarkestInk(const std::vector<Rgb>& window, const page::TextLine& line)
{
    Rgb darkest{255, 255, 255};
    for (int y = int(line.Box.Y); y < int(line.Box.Y + line.Box.Height); ++y) {
        for (int x = int(line.Box.X); x < int(line.Box.X + line.Box.Width); ++x) {
            const Rgb seen = window[size_t(y) * Width + size_t(x)];
            if (seen.R + seen.G + seen.B < darkest.R + darkest.G + darkest.B)
                darkest = seen;
        }
    }
    return darkest;
}

} // namespace

bool InFrameSquare(int x, int y)
{
    for (const page::Shape& shape : page::Shapes) {
        if (shape.Kind == page::ShapeKind::FrameSquare && Near(shape, x, y, 1))
            return true;
    }
    return false;
}

// The view texture over the window's clear colour, as premultiplied blending makes it.
Rgb OverClearColour(const uint8_t* texel)
{
    const double keep = 1.0 - texel[3] / 255.0;
    return {int(texel[0] + Background[0] * keep + 0.5), int(texel[1] + Background[1] * keep + 0.5),
            int(texel[2] + Background[2] * keep + 0.5)};
}

bool Within(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance && std::abs(a.B - b.B) <= tolerance;
}

void ExpectThePage(const std::vector<Rgb>& window, uint32_t framesStarted, Transfer transfer)
{
    ASSERT_EQ(window.size(), size_t{Width} * Height);
    g_Transfer = transfer;
    int pageMismatches = 0;
    for (const Probe& probe : PageProbes()) {
        const Rgb seen = window[size_t(probe.Y) * Width + size_t(probe.X)];
        if (!Within(seen, probe.Colour, 2) && pageMismatches++ < 8)
            ADD_FAILURE() << probe.What << " at " << probe.X << "," << probe.Y << ": " << seen.R << " " << seen.G << " "
                          << seen.B << " instead of " << probe.Colour.R << " " << probe.Colour.G << " "
                          << probe.Colour.B;
    }
    EXPECT_EQ(pageMismatches, 0);

    // Each text line inks its box: a twentieth of it or more differs from what
    // lies under the text, and somewhere the line's colour is (nearly) solid.
    // An outlined line shows its outline colour so; its fill keeps only the
    // middle of each stroke (a 2 px outline on 16 px strokes), so less deeply.
    for (const page::TextLine& line : page::TextLines) {
        const Rgb under = UnderText(line);
        const bool outlined = line.Outline.A != 0;
        // Measured where the coverage blends: in linear light for the
        // linear transfers, where the same coverage lightens dark ink more.
        const auto deepestToward = [&](Rgb shownInk) {
            const auto light = [](Rgb c) { return std::array<double, 3>{Unshown(c.R), Unshown(c.G), Unshown(c.B)}; };
            const std::array<double, 3> ink = light(shownInk), base = light(under);
            double span = 0;
            for (int c = 0; c < 3; ++c)
                span += (ink[c] - base[c]) * (ink[c] - base[c]);
            double deepest = 0;
            for (int y = int(line.Box.Y); y < int(line.Box.Y + line.Box.Height); ++y) {
                for (int x = int(line.Box.X); x < int(line.Box.X + line.Box.Width); ++x) {
                    const std::array<double, 3> seen = light(window[size_t(y) * Width + size_t(x)]);
                    double toward = 0;
                    for (int c = 0; c < 3; ++c)
                        toward += (seen[c] - base[c]) * (ink[c] - base[c]);
                    deepest = std::max(deepest, toward / span);
                }
            }
            return deepest;
        };
        int inked = 0, pixels = 0;
        for (int y = int(line.Box.Y); y < int(line.Box.Y + line.Box.Height); ++y) {
            for (int x = int(line.Box.X); x < int(line.Box.X + line.Box.Width); ++x) {
                ++pixels;
                inked += Within(window[size_t(y) * Width + size_t(x)], under, 8) ? 0 : 1;
            }
        }
        EXPECT_GT(inked, pixels / 20) << line.Text;
        // In linear light small glyphs and thin outlines reach a little less
        // deep (the coverage is blended there, not in sRGB).
        const double solid = transfer == Transfer::Srgb ? 0.8 : 0.65;
        EXPECT_GT(deepestToward(Opaque(line.Color)), outlined ? 0.5 : solid) << line.Text;
        if (outlined) {
            EXPECT_GT(deepestToward(Opaque(line.Outline)), solid) << line.Text << " (outline)";
        }
    }

    // Dark ink on a lighter page: where a distance-field glyph covers whole
    // pixels its colour shows as drawn, in every colour space the view
    // blends in (a colour left sRGB in a linear view shows far lighter).
    for (const page::TextLine& line : page::TextLines) {
        if (line.Outline.A != 0 || line.Size < 16)
            continue;
        const Rgb ink = Opaque(line.Color), under = UnderText(line);
        if (ink.R + ink.G + ink.B >= under.R + under.G + under.B)
            continue;
        const Rgb darkest = DarkestInk(window, line);
        EXPECT_TRUE(Within(darkest, ink, 12)) << line.Text << ": darkest " << darkest.R << " " << darkest.G << " "
                                              << darkest.B << " instead of " << ink.R << " " << ink.G << " " << ink.B;
    }

    // The gradient: its stops' colours near its ends (within the little the
    // interpolation's colour space changes there), in between at its middle.
    const page::Shape& gradient = page::GradientShape;
    const auto gradientAt = [&](int dx) {
        return window[size_t(gradient.Y + gradient.Height / 2) * Width + size_t(int(gradient.X) + dx)];
    };
    const Rgb start = Opaque(page::GradientStart);
    const Rgb end = Opaque(page::GradientEnd);
    const Rgb first = gradientAt(0);
    const Rgb last = gradientAt(int(gradient.Width) - 1);
    const Rgb middle = gradientAt(int(gradient.Width) / 2);
    EXPECT_TRUE(Within(first, start, 12)) << "gradient start " << first.R << " " << first.G << " " << first.B;
    EXPECT_TRUE(Within(last, end, 12)) << "gradient end " << last.R << " " << last.G << " " << last.B;
    EXPECT_TRUE(middle.R < first.R && middle.R > last.R && middle.B > first.B && middle.B < last.B)
        << "gradient middle " << middle.R << " " << middle.G << " " << middle.B;

    // The card's shadow: dark just beyond its lower right corner, blurred
    // away towards the shadow area's upper left corner.
    const page::Shape& card = page::CardShape;
    const Rgb shadow = window[size_t(card.Y + card.Height + 2) * Width + size_t(card.X + card.Width + 2)];
    const Rgb background = Opaque(page::Background);
    EXPECT_LT(shadow.R + shadow.G + shadow.B, background.R + background.G + background.B - 60)
        << "shadow " << shadow.R << " " << shadow.G << " " << shadow.B;
    const Rgb clear = window[size_t(page::ShadowArea.Y + 1) * Width + size_t(page::ShadowArea.X + 1)];
    EXPECT_TRUE(Within(clear, background, 6)) << "shadow corner " << clear.R << " " << clear.G << " " << clear.B;

    // The frame square shows one of the painted frames' colours.
    for (const page::Shape& shape : page::Shapes) {
        if (shape.Kind != page::ShapeKind::FrameSquare)
            continue;
        const Rgb seen = window[size_t(shape.Y + shape.Height / 2) * Width + size_t(shape.X + shape.Width / 2)];
        bool painted = false;
        for (uint32_t frame = 1; frame <= framesStarted; ++frame)
            painted = painted || Within(seen, Opaque(page::FrameSquareColor(frame)), 2);
        EXPECT_TRUE(painted) << "frame square " << seen.R << " " << seen.G << " " << seen.B;
    }
}

void ExpectTheColorGlyph(const std::vector<Rgb>& window)
{
    ASSERT_EQ(window.size(), size_t{Width} * Height);
    // Along its middle row: the gradient's colour at each pixel's centre,
    // within 4 (it passes through the text atlas).
    const page::Shape& swatch = page::ColorGlyphSquare;
    const int middle = int(swatch.Y + swatch.Height / 2);
    for (int x = int(swatch.X) + 1; x < int(swatch.X + swatch.Width) - 1; ++x) {
        const double t = (x + 0.5 - double(swatch.X)) / double(swatch.Width);
        const auto mix = [t](uint8_t a, uint8_t b) { return int(a + (b - a) * t + 0.5); };
        const page::PageColor a = page::ColorGlyphStart, b = page::ColorGlyphEnd;
        const Rgb want{mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B)};
        const Rgb seen = window[size_t(middle) * Width + size_t(x)];
        EXPECT_TRUE(Within(seen, want, 4)) << "colour glyph at " << x << "," << middle << ": " << seen.R << " "
                                           << seen.G << " " << seen.B << " instead of " << want.R << " " << want.G
                                           << " " << want.B;
    }
}

void ExpectTheSublayer(const std::vector<Rgb>& window, Transfer transfer)
{
    ASSERT_EQ(window.size(), size_t{Width} * Height);
    g_Transfer = transfer;
    namespace shading = mirzel::shading;
    // Blended where the view keeps its colours: in linear light for the
    // linear transfers.
    const auto channel = [transfer](uint8_t c) {
        return transfer == Transfer::Srgb ? c / 255.0f : float(Decode(c / 255.0));
    };
    const auto premultiplied = [&](page::PageColor colour) {
        const float a = colour.A / 255.0f;
        return shading::Float4{channel(colour.R) * a, channel(colour.G) * a, channel(colour.B) * a, a};
    };
    const auto shown = [transfer](float c) {
        return transfer == Transfer::Srgb ? int(std::lround(double(c * 255.0f))) : Shown(double(c));
    };
    const auto edgeNear = [](const page::Shape& shape, int x, int y) {
        return Near(shape, x, y, 2) && !Near(shape, x, y, -2);
    };
    // Every pixel 2 px or more from each edge: the backdrop (or the page's
    // background), with the last sublayer shape holding it blended once over
    // it at the layer's opacity; no shape there leaves the backdrop.
    int probed = 0, mismatches = 0;
    const page::Shape& area = page::SublayerArea;
    for (int y = int(area.Y) - 2; y < int(area.Y + area.Height) + 2; ++y) {
        for (int x = int(area.X) - 2; x < int(area.X + area.Width) + 2; ++x) {
            bool nearEdge = edgeNear(page::SublayerBackdrop, x, y);
            const page::PageColor* source = nullptr;
            for (const page::Shape& shape : page::SublayerShapes) {
                nearEdge = nearEdge || edgeNear(shape, x, y);
                if (Near(shape, x, y, 0))
                    source = &shape.Color;
            }
            if (nearEdge)
                continue;
            const page::PageColor below =
                Near(page::SublayerBackdrop, x, y, 0) ? page::SublayerBackdrop.Color : page::Background;
            shading::Float4 want = premultiplied(below);
            if (source)
                want = shading::CompositeMix(page::SublayerMode, want, premultiplied(*source) * page::SublayerOpacity);
            const Rgb expected{shown(want.x), shown(want.y), shown(want.z)};
            const Rgb seen = window[size_t(y) * Width + size_t(x)];
            ++probed;
            if (!Within(seen, expected, 2) && mismatches++ < 8)
                ADD_FAILURE() << "sublayer at " << x << "," << y << ": " << seen.R << " " << seen.G << " " << seen.B
                              << " instead of " << expected.R << " " << expected.G << " " << expected.B;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(probed, 200);
}

} // namespace pagepixels
