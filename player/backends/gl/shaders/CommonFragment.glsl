// Shared by every pixel stage.
layout(std140) uniform DataPS
{
    vec4 PS[VYX_PS_CB_SIZE];
};

uniform sampler2D txBuffer;
uniform sampler2D txBuffer1;
uniform sampler2D txBuffer2;
uniform sampler2D txBuffer3;
uniform sampler2D txBuffer4;

layout(location = 0) out vec4 outColor;

const uint FlagGammaLuminance = 1u;
const uint FlagSrgbImage = 2u;
const uint FlagSrgbBackdrop = 4u;
const uint FlagColorGlyph = 8u;
const float MinimumCoverage = 1.0 / 256.0;

// The draw's constants, decoded from the per-vertex bytes.
struct DrawConstants {
    int ps;
    uint subType;
    vec4 color;  // "in colour"
    vec4 command; // per-command data
    int shared;
    uint flags;
};

DrawConstants DecodeConstants(uvec4 bytes)
{
    DrawConstants draw;
    draw.ps = int((bytes.z << 4) | ((bytes.y & 240u) >> 4));
    draw.subType = bytes.w;
    draw.color = PS[draw.ps];
    draw.command = PS[draw.ps + 1];
    draw.shared = int(draw.command.w);
    draw.flags = uint(draw.command.y);
    return draw;
}

vec3 SrgbToLinear(vec3 c)
{
    return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

float LinearToSrgb(float l)
{
    return l <= 0.0031308 ? 12.92 * l : 1.055 * pow(l, 1.0 / 2.4) - 0.055;
}

vec3 LinearToSrgb(vec3 l)
{
    return vec3(LinearToSrgb(l.r), LinearToSrgb(l.g), LinearToSrgb(l.b));
}

float Luminance(vec3 c, uint flags)
{
    float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return (flags & FlagGammaLuminance) != 0u ? LinearToSrgb(l) : l;
}

// A scissor register (x, y, width, height) in texture space; width and
// height -1 mean no clamp.
vec2 ClampToScissor(vec2 uv, vec4 scissor)
{
    if (scissor.z == -1.0 && scissor.w == -1.0)
        return uv;
    return clamp(uv, scissor.xy, scissor.xy + scissor.zw);
}

vec4 DecodeImage(vec4 c, uint flags)
{
    if ((flags & FlagSrgbImage) != 0u)
        c.rgb = SrgbToLinear(c.rgb);
    return c;
}

// invert: 0 inverts alpha; luminanceChoice: 0 takes luminance as alpha;
// opaque: 1 makes it opaque.
float ImageAlpha(vec4 c, float invert, float luminanceChoice, float opaque, uint flags)
{
    float a = mix(1.0 - c.a, c.a, invert);
    a = mix(clamp(Luminance(c.rgb, flags), 0.0, 1.0), a, luminanceChoice);
    return mix(a, 1.0, opaque);
}

vec2 RepeatPattern(vec2 uv, vec4 pattern)
{
    return pattern.zw * fract(uv) + pattern.xy;
}

float CircleCoverage(vec2 screen, vec2 center, float radius, vec2 scales)
{
    float scale = min(scales.x, scales.y);
    return clamp(0.5 - scale * (length(screen - center) - radius), 0.0, 1.0);
}

// f = q.q - 1 over the ellipse; f / |grad f| approximates the pixel distance.
float EllipseDistance(vec2 screen, vec2 center, vec2 radii)
{
    vec2 q = (screen - center) / radii;
    float f = dot(q, q) - 1.0;
    vec2 gradient = vec2(dFdx(f), dFdy(f));
    return f / sqrt(max(dot(gradient, gradient), 0.0001));
}

float EllipseCoverage(vec2 screen, vec2 center, vec2 radii)
{
    return clamp(0.5 - EllipseDistance(screen, center, radii), 0.0, 1.0);
}

float Median(vec3 c)
{
    return max(min(c.r, c.g), min(max(c.r, c.g), c.b));
}

vec4 GlyphColor(vec4 color, float d, uint flags)
{
    return color * pow(abs(d), max(1.45 - Luminance(color.rgb, flags), 0.0));
}

// The layer's clip mask under this fragment. A draw clipped by a mask
// carries a clip record {mask width, height, region x, y} just before its
// header; the mask is addressed in target pixels from the region's origin.
float ClipMaskCoverage(DrawConstants draw)
{
#ifdef VYX_D3D
    return 1.0; // no fifth texture there
#else
    if (draw.command.z < 0.5)
        return 1.0;
    vec4 record = PS[draw.shared - 1];
    return texelFetch(txBuffer4, ivec2(gl_FragCoord.xy + record.zw), 0).r;
#endif
}

// A clip-mask pass: the 48-byte block {new region x, y, current region x, y},
// {lanes}, {mask size} comes ahead of the shape's own header. Lane 0 takes
// the shape out of the current mask (copy blending), lane 1 adds the shape
// and lane 2 adds its intersection with the current mask.
vec4 CombineMaskCoverage(DrawConstants draw, float coverage)
{
    vec4 regions = PS[draw.shared];
    vec4 lanes = PS[draw.shared + 1];
    float current = 0.0;
    if (lanes.x != 0.0 || lanes.z != 0.0)
        current = texelFetch(txBuffer1, ivec2(gl_FragCoord.xy - regions.xy + regions.zw), 0).r;
    float value = lanes.x * current * (1.0 - coverage) + lanes.y * coverage + lanes.z * coverage * current;
    return vec4(value);
}
