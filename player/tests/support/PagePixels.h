#pragma once
// What the stand-in's demonstration page puts in a window of its size over
// the window's clear colour, checked the same way whichever window renderer
// and back end drew it.
#include <cstdint>
#include <vector>

namespace pagepixels {

// The window's clear colour.
constexpr int Background[3] = {128, 32, 77};

struct Rgb {
    int R, G, B;
};

// How the window shows the view's colours: sRGB colours blended as they
// are (8-bit views), or colours blended in linear light and shown raised to
// 1 / 2.2 ("--linear": the Direct3D 11 renderer's gamma shader) or sRGB
// encoded (float views on a scRGB window, "--hdr scrgb").
enum class Transfer { Srgb, LinearPower, LinearEncoded };

// A texel of the view texture over the clear colour, as premultiplied
// blending makes it.
Rgb OverClearColour(const uint8_t* texel);
bool Within(Rgb a, Rgb b, int tolerance);
// Whether a pixel is near the square whose colour changes every frame.
bool InFrameSquare(int x, int y);

// Expects the page in `window` (the page's width x height, row by row): the
// table's probes within 2, each text line inked (a dark one as dark as its
// colour, within 12, where whole pixels are covered), the gradient, the card's
// shadow, and the frame square in one of the colours of the frames started.
void ExpectThePage(const std::vector<Rgb>& window, uint32_t framesStarted, Transfer transfer = Transfer::Srgb);
// Expects the page's colour glyph in `window`: its gradient along its middle.
void ExpectTheColorGlyph(const std::vector<Rgb>& window);

// Expects the page's multiply sublayer in `window`: each pixel away from the
// edges as the shading reference's multiply composite makes it.
void ExpectTheSublayer(const std::vector<Rgb>& window, Transfer transfer = Transfer::Srgb);

} // namespace pagepixels
