/*
 * CPU versions of per-pixel and per-vertex shading steps. Each is a pure function of its arguments
 * except PaintParameter, which advances the caller's shared register offset and may zero opacity.
 * PaintParameter turns a paint position into a gradient parameter t, and PaintColor then reads
 * colour stops at the offset PaintParameter leaves behind. CompositeMix unpremultiplies both
 * colours, blends them through MixColors, clamps the result and recombines it by alpha. The other
 * helpers are independent formulas for colour conversion, coverage and glyph distance.
 */
#include "shading/ShadingReference.h"

#include <algorithm>
#include <cmath>

namespace mirzel::shading {

namespace {
constexpr float Pi = 3.14159265358979f;

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

float Mix(float a, float b, float t)
{
    return a + (b - a) * t;
}

Float4 Mix(const Float4& a, const Float4& b, float t)
{
    return a * (1.0f - t) + b * t;
}

float Fract(float v)
{
    return v - std::floor(v);
}

// Same weights as Luminance, but on an array and always linear.
float Lum(const float c[3])
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

// Pulls an out-of-range colour toward its own luminance, first so the minimum reaches 0, then so
// the maximum reaches 1; n and x are measured once, before either pass. E.g. (1.5, 0.5, 0.5) has l
// 0.7126 and scale 0.365, giving (1.0, 0.635, 0.635).
void ClipColor(float c[3])
{
    const float l = Lum(c);
    const float n = std::min({ c[0], c[1], c[2] });
    const float x = std::max({ c[0], c[1], c[2] });
    for (int i = 0; i < 3; ++i) {
        if (n < 0.0f)
            c[i] = l + (c[i] - l) * l / (l - n);
    }
    for (int i = 0; i < 3; ++i) {
        if (x > 1.0f)
            c[i] = l + (c[i] - l) * (1.0f - l) / (x - l);
    }
}

// Every channel is shifted equally so the luminance becomes l, then ClipColor brings the result
// back into range.
void SetLum(const float c[3], float l, float out[3])
{
    const float d = l - Lum(c);
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] + d;
    ClipColor(out);
}

float Sat(const float c[3])
{
    return std::max({ c[0], c[1], c[2] }) - std::min({ c[0], c[1], c[2] });
}

// Rescales so the minimum becomes 0 and the maximum becomes s, keeping channel order; e.g. (0.2,
// 0.6, 0.4) with s 0.8 gives (0, 0.8, 0.4). A grey input gives black rather than dividing by zero.
void SetSat(const float c[3], float s, float out[3])
{
    const float n = std::min({ c[0], c[1], c[2] });
    const float x = std::max({ c[0], c[1], c[2] });
    for (int i = 0; i < 3; ++i)
        out[i] = x > n ? (c[i] - n) * s / (x - n) : 0.0f;
}

float HardLight(float b, float s)
{
    // Multiply below s 0.5, screen with 2s−1 above it; e.g. b 0.5 and s 0.75 give 0.5 + 0.5 − 0.25
    // = 0.75.
    return s <= 0.5f ? b * 2.0f * s : b + (2.0f * s - 1.0f) - b * (2.0f * s - 1.0f);
}

float SoftLight(float b, float s)
{
    if (s <= 0.5f)
        return b - (1.0f - 2.0f * s) * b * (1.0f - b);
    // d is a cubic in b up to 0.25 and sqrt(b) above; the source moves b toward d.
    const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt(b);
    return b + (2.0f * s - 1.0f) * (d - b);
}
} // namespace

VertexBytes PackVertexBytes(uint32_t vertexOffset, uint32_t pixelOffset, uint8_t subType)
{
    // Three bytes hold two 12-bit offsets: x has the low vertex bits, y the top four vertex bits
    // under the low four pixel bits, and z the upper pixel bits. E.g. vertex 0x345 and pixel 0x678
    // give 0x45, 0x83, 0x67. Higher bits are dropped.
    return VertexBytes{ uint8_t(vertexOffset & 255), uint8_t(((vertexOffset >> 8) & 15) | ((pixelOffset & 15) << 4)),
                        uint8_t(pixelOffset >> 4), subType };
}

uint32_t VertexOffset(const VertexBytes& bytes)
{
    // Reverses PackVertexBytes: 0x45 and 0x83 give 0x345.
    return (uint32_t(bytes.y & 15) << 8) | bytes.x;
}

uint32_t PixelOffset(const VertexBytes& bytes)
{
    return (uint32_t(bytes.z) << 4) | (uint32_t(bytes.y & 240) >> 4);
}

float SrgbToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float l)
{
    return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

float Luminance(float r, float g, float b, bool gammaSpace)
{
    const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    return gammaSpace ? LinearToSrgb(l) : l;
}

float ImageAlpha(const Float4& sample, float invert, float luminanceChoice, float opaque, bool gammaLuminance)
{
    // Each Mix selects with a 0/1 weight: invert 0 gives 1−w (w 0.3 gives 0.7), luminanceChoice 0
    // swaps in clamped luminance, and opaque 1 forces 1. Fractional weights blend the two choices.
    float a = Mix(1.0f - sample.w, sample.w, invert);
    a = Mix(Clamp01(Luminance(sample.x, sample.y, sample.z, gammaLuminance)), a, luminanceChoice);
    return Mix(a, 1.0f, opaque);
}

Float2 ClampToScissor(Float2 uv, const Float4& scissor)
{
    if (scissor.z == -1.0f && scissor.w == -1.0f)
        return uv;
    // Clamps u into [x, x + width] and v into [y, y + height].
    return { std::clamp(uv.x, scissor.x, scissor.x + scissor.z), std::clamp(uv.y, scissor.y, scissor.y + scissor.w) };
}

Float2 RepeatPattern(Float2 uv, const Float4& pattern)
{
    // Each axis is wrapped into [0, 1) and mapped onto the pattern rectangle; e.g. u 2.25 with x
    // 0.1 and width 0.4 gives 0.2.
    return { pattern.z * Fract(uv.x) + pattern.x, pattern.w * Fract(uv.y) + pattern.y };
}

Float4 ClipPosition(const Float4& t)
{
    // Both x and y are mapped from [0, w] to [−w, w]; e.g. (0, 0, z, 1) becomes (−1, −1, z, 1).
    return { 2.0f * t.x - t.w, -(t.w - 2.0f * t.y), t.z, t.w };
}

float CircleCoverage(Float2 screen, Float2 center, float radius, Float2 scales)
{
    const float scale = std::min(scales.x, scales.y);
    const float distance = std::hypot(screen.x - center.x, screen.y - center.y);
    // The smaller scale turns distance into pixels: coverage is 0.5 at the radius and drops by one
    // per pixel outward, so scale 1 at radius + 0.3 gives 0.2.
    return Clamp01(0.5f - scale * (distance - radius));
}

float LineCoverage(Float2 screen, const Float4& additional)
{
    // xyz is a line equation ax + by + c, whose absolute value is a distance when (a, b) is unit
    // length; w scales the coverage.
    const float distance = std::fabs(additional.x * screen.x + additional.y * screen.y + additional.z);
    return Clamp01((1.0f - Clamp01(distance)) * additional.w);
}

Float4 GlyphColor(const Float4& color, float d, bool gammaLuminance)
{
    // Luminance 0 gives exponent 1.45 and white about 0.45, so darker colours have |d| below 1
    // thinned more.
    const float exponent = std::max(1.45f - Luminance(color.x, color.y, color.z, gammaLuminance), 0.0f);
    return color * std::pow(std::fabs(d), exponent);
}

float SmoothStep(float edge0, float edge1, float x)
{
    const float t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float SdfGlyphDistance(float sample, float additionalZ)
{
    // A sample of 0.5 maps to distance 0, while 0 and 1 map to −3.984375 and +3.984375.
    const float d = sample * 7.96875f - 3.984375f;
    // The transition band narrows as additionalZ grows.
    const float edge = 0.50196f / additionalZ;
    return SmoothStep(-edge, edge, d);
}

Float4 OutlinedGlyph(const Float4& color, const Float4& p0, const Float4& outline, float d)
{
    const float scale = std::sqrt(p0.y * 0.5f);
    const float bias = 0.5f * scale - 0.9f;
    const float outlineWidth = (p0.z / p0.y) * 0.5f * scale;
    d *= scale;
    // Fill colour beyond bias + outlineWidth, outline colour below it, fading to transparent
    // toward max(0, bias − outlineWidth).
    return Mix(outline, color, Clamp01(d - (bias + outlineWidth))) * Clamp01(d - std::max(0.0f, bias - outlineWidth));
}

Float4 StrokedGlyph(const Float4& color, const Float4& p0, const Float4& outline, float d, bool& discarded)
{
    const float h = p0.x;
    const float stroke = p0.z * h;
    // e.g. h 0.1 and p0.z 2 give stroke 0.2, threshold 0.6 and outer edge 0.4.
    const float threshold = 0.5f + 0.5f * stroke;
    const float outer = threshold - stroke;
    const float a = SmoothStep(outer - h, outer + h, d);
    // The returned colour is still computed, and is zero in that case.
    discarded = a <= 0.0f;
    return Mix(outline, color, SmoothStep(threshold - h, threshold + h, d)) * a;
}

Float4 YuvToRgb(float y, float cb, float cr)
{
    // Removes the luma offset and centres chroma on zero before the BT.601 limited-range matrix;
    // alpha is always 1.
    y -= 0.0625f;
    cb -= 0.5f;
    cr -= 0.5f;
    return { 1.164f * y + 1.596f * cr, 1.164f * y - 0.391f * cb - 0.813f * cr, 1.164f * y + 2.018f * cb, 1.0f };
}

float PaintParameter(uint32_t kind, Float2 p, const Float4* registers, uint32_t& shared, float& opacity)
{
    // Later bits among 2, 4, 8 and 1024 overwrite t from earlier ones, and 256 and 512 then
    // reshape it. Bits 8 and 1024 each consume one register at shared.
    float t = 0.0f;
    if (kind & 2)
        t = p.x;
    if (kind & 4)
        t = std::hypot(p.x, p.y);
    if (kind & 8) {
        const Float4 angles = registers[shared++];
        // At p.x 0, atan2 is replaced by ±π/2, with 0 at the origin; p.y < 0 gives +π/2, as
        // atan2(−y, −x) would.
        const float angle = p.x == 0.0f ? (p.y < 0.0f   ? 1.0f
                                           : p.y > 0.0f ? -1.0f
                                                        : 0.0f) *
                                              0.5f * Pi
                                        : std::atan2(-p.y, -p.x);
        // Adding π moves the angle into [0, 2π]; t is its position between start angles.x and end
        // angles.y.
        t = (Pi + angle - angles.x) / (angles.y - angles.x);
    }
    if (kind & 1024) {
        const Float4 circles = registers[shared++];
        const float r0 = circles.z;
        const float r1 = circles.w;
        // This is the quadratic a t² + b t + c = 0 for two circles. The +sqrt root is used when
        // there are two roots, the linear root when a is 0, and otherwise the pixel becomes
        // transparent.
        const float a = circles.x * circles.x + circles.y * circles.y - (r0 - r1) * (r0 - r1);
        const Float2 d{ circles.x - p.x, circles.y - p.y };
        const float b = -2.0f * (d.x * circles.x + d.y * circles.y + r1 * (r0 - r1));
        const float c = d.x * d.x + d.y * d.y - r1 * r1;
        const float discriminant = b * b - 4.0f * a * c;
        if (a != 0.0f && discriminant > 0.0f) {
            t = (-b + std::sqrt(discriminant)) / (2.0f * a);
        } else if (a == 0.0f && b != 0.0f) {
            t = -c / b;
        } else {
            t = 0.0f;
            opacity = 0.0f;
        }
    }
    if (kind & 256)
        t = t >= 0.0f ? t - std::floor(t) : 1.0f - std::fabs(t - std::ceil(t));
    if (kind & 512) {
        // Mirror folds t with period 2 into [0, 1]; e.g. 1.25 gives 0.75.
        const float m = 2.0f * Fract(t * 0.5f);
        t = m > 1.0f ? 2.0f - m : m;
    }
    return t;
}

Float4 PaintColor(uint32_t kind, float t, const Float4* registers, uint32_t shared)
{
    Float4 color;
    // Two stops at shared and shared + 1. With neither bit set the colour is zero.
    if (kind & 16)
        color = Mix(registers[shared], registers[shared + 1], Clamp01(t));
    if (kind & 32) {
        // k runs from 1 at t 0 to −1 at t 1, weighting the three stops by max(k, 0), 1 − |k| and
        // max(−k, 0); t 0.5 gives only the middle stop.
        const float k = 1.0f - 2.0f * t;
        color = registers[shared] * Clamp01(k) + registers[shared + 1] * (1.0f - std::min(std::fabs(k), 1.0f)) +
                registers[shared + 2] * Clamp01(-k);
    }
    return color;
}

void MixColors(uint32_t mode, const float b[3], const float s[3], float r[3])
{
    float temp[3];
    switch (mode) {
    // Non-separable modes act on the whole colour: 12 keeps source hue with backdrop saturation
    // and luminance, 13 takes source saturation, 14 the source colour at backdrop luminance, and
    // 15 the source luminance.
    case 12:
        SetSat(s, Sat(b), temp);
        return SetLum(temp, Lum(b), r);
    case 13:
        SetSat(b, Sat(s), temp);
        return SetLum(temp, Lum(b), r);
    case 14:
        return SetLum(s, Lum(b), r);
    case 15:
        return SetLum(b, Lum(s), r);
    default:
        break;
    }
    for (int i = 0; i < 3; ++i) {
        const float bc = b[i];
        const float sc = s[i];
        switch (mode) {
        case 0:
            r[i] = sc;
            break;
        case 1:
            r[i] = bc * sc;
            break;
        case 2:
            r[i] = bc + sc - bc * sc;
            break;
        case 3:
            // Hard light with its arguments swapped; mode 8 is hard light itself.
            r[i] = HardLight(sc, bc);
            break;
        case 4:
            r[i] = std::min(bc, sc);
            break;
        case 5:
            r[i] = std::max(bc, sc);
            break;
        case 6:
            // The 0.0001 floor keeps dodge and burn finite at s 1 and s 0.
            r[i] = std::min(1.0f, bc / std::max(1.0f - sc, 0.0001f));
            break;
        case 7:
            r[i] = 1.0f - std::min(1.0f, (1.0f - bc) / std::max(sc, 0.0001f));
            break;
        case 8:
            r[i] = HardLight(bc, sc);
            break;
        case 9:
            r[i] = SoftLight(bc, sc);
            break;
        case 10:
            r[i] = std::fabs(bc - sc);
            break;
        case 11:
            r[i] = bc + sc - 2.0f * bc * sc;
            break;
        case 16:
            r[i] = std::min(1.0f, sc + bc);
            break;
        default:
            // Unlisted modes give 0 in every channel.
            r[i] = 0.0f;
            break;
        }
    }
}

Float4 CompositeMix(uint32_t mode, const Float4& bp, const Float4& sp)
{
    // Alphas are floored only for the division, so transparent colours unpremultiply to finite
    // values; the recombination uses the true alphas.
    const float ba = std::max(bp.w, 0.0001f);
    const float sa = std::max(sp.w, 0.0001f);
    const float b[3] = { bp.x / ba, bp.y / ba, bp.z / ba };
    const float s[3] = { sp.x / sa, sp.y / sa, sp.z / sa };
    float mixed[3];
    MixColors(mode, b, s, mixed);
    const Float4 blended{ Clamp01(mixed[0]), Clamp01(mixed[1]), Clamp01(mixed[2]), 1.0f };
    // Source where the backdrop is absent, backdrop where the source is absent, and the blend
    // weighted by both alphas; sp alpha 1 over bp alpha 0 returns sp unchanged.
    return sp * (1.0f - bp.w) + blended * (sp.w * bp.w) + bp * (1.0f - sp.w);
}

float ParabolaDistance(Float2 p, float lo, float hi)
{
    const float s = p.x > 0.0f ? 1.0f : -1.0f;
    // Flooring |p.x| keeps the divisions in the iteration finite.
    const float a = std::max(std::fabs(p.x), 1e-12f);
    const float h = 0.5f * a;
    const float g = 0.5f - p.y;
    const float r = std::sqrt(0.5f * a);
    float x0 = g < -h ? std::sqrt(std::fabs(g)) : (g > r ? h / std::fabs(g) : r);
    // Three refinements of the foot of the perpendicular to y = x², starting from a guess chosen
    // by g; the result is then given p.x's sign.
    for (int i = 0; i < 3; ++i) {
        const float k = 1.0f / x0;
        const float b = h * k * k;
        const float c = g - a * k;
        x0 = 2.0f * c / (-b - std::sqrt(std::fabs(b * b - 4.0f * c)));
    }
    x0 = s * x0;
    // The roots of the same stationary-point cubic sum to zero, so x1 is another root; a non-real
    // root collapses the sqrt to 0.
    float x1 = -0.5f * x0 - s * std::sqrt(std::max(0.0f, -0.75f * x0 * x0 - g));
    x0 = std::clamp(x0, lo, hi);
    x1 = std::clamp(x1, lo, hi);
    return std::min(std::hypot(p.x - x0, p.y - x0 * x0), std::hypot(p.x - x1, p.y - x1 * x1));
}

Float2 PathAtlasPoint(Float2 p0, Float2 p1, Float2 p2, Float2 p3, float level, float index)
{
    auto lengthSquared = [](float x, float y) { return x * x + y * y; };
    const float d = std::max(lengthSquared(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                             lengthSquared(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
    // m is the level the curve needs, taken from its larger second difference. Higher levels are
    // lowered to m and index is scaled to match: level 5, m 3 and index 6 give index 1, level 3,
    // number 4 and t 0.125.
    const float m = std::ceil(0.25f * std::log2(std::max(0.5625f * 16.0f * d, 1.0f)));
    if (level > m) {
        index = std::floor(index * std::exp2(m - level));
        level = m;
    }
    const float number = std::floor(0.5f + index * std::exp2(5.0f - level));
    // Grid positions at 0, and at 32 or beyond, return the end points exactly.
    if (number <= 0.0f)
        return p0;
    if (number >= 32.0f)
        return p3;
    const float t = number / 32.0f;
    auto lerp = [t](Float2 a, Float2 b) { return Float2{ a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t }; };
    // de Casteljau evaluation at t.
    const Float2 ab = lerp(lerp(p0, p1), lerp(p1, p2));
    const Float2 bc = lerp(lerp(p1, p2), lerp(p2, p3));
    return lerp(ab, bc);
}

float CurveCoverage(float f, Float2 gradient)
{
    const float g2 = std::max(gradient.x * gradient.x + gradient.y * gradient.y, 1e-12f);
    // f over its gradient length is a distance in pixels, so coverage falls from 1 on the curve to
    // 0 one pixel away.
    return Clamp01(1.0f - std::sqrt(f * f / g2));
}

} // namespace mirzel::shading
