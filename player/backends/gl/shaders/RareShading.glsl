vec4 BlurSample(vec2 uv, DrawConstants draw)
{
    return DecodeImage(texture(txBuffer, ClampToScissor(uv, PS[draw.shared])), draw.flags);
}

float PackedScalar(int firstRegister, int index)
{
    return PS[firstRegister + index / 4][index % 4];
}

vec4 SeparableBlur(DrawConstants draw)
{
    int taps = int(PS[draw.shared + 1].x);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < taps; ++i) {
        float weight = PackedScalar(draw.shared + 3, i);
        vec2 offset = vec2(PackedScalar(draw.shared + 6, 2 * i), PackedScalar(draw.shared + 6, 2 * i + 1));
        sum += weight * (BlurSample(vAdditional.xy + offset, draw) + BlurSample(vAdditional.xy - offset, draw));
    }
    return sum;
}

vec4 ColorMatrix(DrawConstants draw, out float coverage)
{
    vec4 c = DecodeImage(texture(txBuffer, ClampToScissor(vAdditional.xy, PS[draw.shared])), draw.flags);
    c.rgb /= max(c.a, 0.00001);
    int m = draw.shared + 1;
    vec4 r = vec4(dot(c, PS[m]), dot(c, PS[m + 1]), dot(c, PS[m + 2]), dot(c, PS[m + 3])) + PS[m + 4];
    float a = mix(clamp(Luminance(r.rgb, draw.flags), 0.0, 1.0), r.a, draw.color.z);
    coverage = a * draw.color.w * clamp(vAdditional.z, 0.0, 1.0);
    return vec4(r.rgb, 1.0);
}

vec4 Yuv(DrawConstants draw, out float coverage)
{
    vec3 yuv = vec3(texture(txBuffer, vAdditional.xy).r, texture(txBuffer1, vAdditional.xy).r,
                    texture(txBuffer2, vAdditional.xy).r) -
               vec3(0.0625, 0.5, 0.5);
    vec3 rgb = vec3(dot(yuv, vec3(1.164, 0.0, 1.596)), dot(yuv, vec3(1.164, -0.391, -0.813)),
                    dot(yuv, vec3(1.164, 2.018, 0.0)));
    if ((draw.flags & FlagSrgbImage) != 0u)
        rgb = SrgbToLinear(rgb);
    coverage = draw.color.w * clamp(vAdditional.z, 0.0, 1.0);
    if (draw.subType == 12u)
        coverage *= texture(txBuffer3, vAdditional.xy).r;
    return vec4(rgb, 1.0);
}

vec4 OutlinedGlyph(DrawConstants draw, float d)
{
    vec4 p0 = PS[draw.shared];
    vec4 outline = PS[draw.shared + 1];
    float scale = sqrt(p0.y * 0.5);
    float bias = 0.5 * scale - 0.9;
    float outlineWidth = (p0.z / p0.y) * 0.5 * scale;
    d *= scale;
    return mix(outline, draw.color, clamp(d - (bias + outlineWidth), 0.0, 1.0)) *
           clamp(d - max(0.0, bias - outlineWidth), 0.0, 1.0);
}

vec4 StrokedGlyph(DrawConstants draw, float d)
{
    vec4 p0 = PS[draw.shared];
    vec4 outline = PS[draw.shared + 1];
    float h = p0.x;
    float stroke = p0.z * h;
    float threshold = 0.5 + 0.5 * stroke;
    float outer = threshold - stroke;
    float a = smoothstep(outer - h, outer + h, d);
    if (a <= 0.0)
        discard;
    return mix(outline, draw.color, smoothstep(threshold - h, threshold + h, d)) * a;
}

vec4 ShapedImage(DrawConstants draw, out float coverage)
{
    uint t = draw.subType;
    bool repeating = t == 33u || t == 35u;
    bool ellipse = t == 32u || t == 35u;
    vec4 pattern = PS[draw.shared + (t == 33u ? 1 : 0)];
    vec2 uv = repeating ? RepeatPattern(vAdditional.zw, pattern) : vAdditional.zw;
    vec4 c = DecodeImage(texture(txBuffer, uv), draw.flags);
    if (ellipse) {
        uint bits = uint(draw.color.x);
        c.a = ImageAlpha(c, float((bits & 1u) != 0u), draw.color.z, float((bits & 2u) != 0u), draw.flags);
        coverage = draw.color.w * EllipseCoverage(vScreen.xy, vAdditional.xy, vec2(vScreen.z, draw.command.x));
    } else {
        c.a = ImageAlpha(c, draw.color.x, draw.color.z, draw.command.x, draw.flags);
        coverage = draw.color.w * CircleCoverage(vScreen.xy, vAdditional.xy, vScreen.z, PS[draw.shared].xy);
    }
    return c;
}

// Colour before coverage and the coverage. `glyph` tells that the colour
// itself carries the shape (its alpha is the coverage).
vec4 ShadeRare(DrawConstants draw, out float coverage, out bool glyph)
{
    coverage = 1.0;
    glyph = false;
    vec2 screen = vScreen.xy;
    switch (draw.subType) {
    case 1u:
        coverage = CircleCoverage(screen, vAdditional.xy, vAdditional.z, PS[draw.shared].xy);
        return draw.color;
    case 2u:
        coverage = CircleCoverage(screen, vAdditional.xy, vAdditional.z, PS[draw.shared].xy) *
                   (1.0 - CircleCoverage(screen, vAdditional.xy, vAdditional.z - vAdditional.w, PS[draw.shared].xy));
        return draw.color;
    case 4u:
        coverage = EllipseCoverage(screen, vAdditional.xy, vAdditional.zw);
        return draw.color;
    case 5u: {
        float s = draw.command.x;
        coverage = EllipseCoverage(screen, vAdditional.xy, vAdditional.zw + 0.5 * s) *
                   clamp(0.5 + EllipseDistance(screen, vAdditional.xy, vAdditional.zw - 0.5 * s), 0.0, 1.0);
        return draw.color;
    }
    case 6u:
        coverage = draw.color.w;
        return SeparableBlur(draw);
    case 7u: return ColorMatrix(draw, coverage);
    case 9u:
    case 12u: return Yuv(draw, coverage);
    case 11u: {
        float distance = abs(dot(vAdditional.xyz, vec3(screen, 1.0)));
        coverage = clamp((1.0 - clamp(distance, 0.0, 1.0)) * vAdditional.w, 0.0, 1.0);
        return draw.color;
    }
    case 19u: glyph = true; return OutlinedGlyph(draw, texture(txBuffer, vAdditional.xy).r);
    case 23u: glyph = true; return StrokedGlyph(draw, texture(txBuffer, vAdditional.xy).r);
    case 24u: {
        glyph = true;
        float d = Median(texture(txBuffer3, vAdditional.xy).rgb);
        return draw.color * smoothstep(0.5 - vAdditional.z, 0.5 + vAdditional.z, d);
    }
    case 25u: glyph = true; return StrokedGlyph(draw, Median(texture(txBuffer, vAdditional.xy).rgb));
    case 31u:
    case 32u:
    case 33u:
    case 35u: return ShapedImage(draw, coverage);
    default: return draw.color;
    }
}
