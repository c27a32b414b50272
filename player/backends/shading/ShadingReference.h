#pragma once

#include <cstdint>

// The shading maths of every back end, on the CPU: the reference the GPU
// programs are tested against. Each function computes one documented step for
// one pixel or vertex; names follow the shader code.
namespace mirzel::shading {

struct Float2 {
    float x = 0, y = 0;
};

struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    Float4 operator*(float s) const { return { x * s, y * s, z * s, w * s }; }
    Float4 operator+(const Float4& o) const { return { x + o.x, y + o.y, z + o.z, w + o.w }; }
};

// The constant offsets and sub-type packed into a vertex's four bytes.
struct VertexBytes {
    uint8_t x, y, z, w;
};
VertexBytes PackVertexBytes(uint32_t vertexOffset, uint32_t pixelOffset, uint8_t subType);
uint32_t VertexOffset(const VertexBytes& bytes);
uint32_t PixelOffset(const VertexBytes& bytes);

float SrgbToLinear(float c);
float LinearToSrgb(float l);
// 0.2126 r + 0.7152 g + 0.0722 b, sRGB-encoded when gammaSpace.
float Luminance(float r, float g, float b, bool gammaSpace);
// The three image alpha choices (invert: 0 inverts; luminanceChoice: 0 takes
// the luminance; opaque: 1 makes opaque).
float ImageAlpha(const Float4& sample, float invert, float luminanceChoice, float opaque, bool gammaLuminance);
// (x, y, width, height); width and height -1 mean no clamp.
Float2 ClampToScissor(Float2 uv, const Float4& scissor);
Float2 RepeatPattern(Float2 uv, const Float4& pattern);

// Clip position of a target-space position (x', y', z', w') on OpenGL (y
// negated so texel rows are stored top row first).
Float4 ClipPosition(const Float4& target);

float CircleCoverage(Float2 screen, Float2 center, float radius, Float2 scales);
float LineCoverage(Float2 screen, const Float4& additional);
// Coverage of a glyph distance: colour × |d|^max(1.45 − luminance, 0).
Float4 GlyphColor(const Float4& color, float d, bool gammaLuminance);
float SmoothStep(float edge0, float edge1, float x);
float SdfGlyphDistance(float sample, float additionalZ); // sub-type 18 before GlyphColor
Float4 OutlinedGlyph(const Float4& color, const Float4& p0, const Float4& outline, float d);
// Sub-types 23 and 25; `discarded` when the outer alpha is 0.
Float4 StrokedGlyph(const Float4& color, const Float4& p0, const Float4& outline, float d, bool& discarded);
Float4 YuvToRgb(float y, float cb, float cr);

// Paint gradients. `registers` is DataPS; `shared` the shared offset.
float PaintParameter(uint32_t kind, Float2 paint, const Float4* registers, uint32_t& shared, float& opacity);
Float4 PaintColor(uint32_t kind, float t, const Float4* registers, uint32_t shared);

// Colour mixing: the separable and non-separable modes (per channel result
// before clamping) and the final composite of premultiplied colours.
void MixColors(uint32_t mode, const float backdrop[3], const float source[3], float result[3]);
Float4 CompositeMix(uint32_t mode, const Float4& backdropPremultiplied, const Float4& sourcePremultiplied);

// Glyph SDF generation: distance from p to y = x^2 for x in [lo, hi].
float ParabolaDistance(Float2 p, float lo, float hi);

// Path atlas fill: the point vertex `index` at resolve `level` stands for on
// the cubic p0..p3 (after lowering the level to the curve's exponent).
Float2 PathAtlasPoint(Float2 p0, Float2 p1, Float2 p2, Float2 p3, float level, float index);

// Paths: curve coverage (sub-type 14) from f and its screen gradient.
float CurveCoverage(float f, Float2 gradient);

} // namespace mirzel::shading
