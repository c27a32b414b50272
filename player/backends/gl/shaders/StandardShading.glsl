// Colour before coverage, and the coverage.
vec4 Shade(DrawConstants draw, out float coverage)
{
    coverage = 1.0;
    vec2 uv = vAdditional.xy;
    switch (draw.subType) {
    case 0u:
        coverage = min(1.0, vAdditional.z * vAdditional.w);
        return draw.color;
    case 3u: {
        vec4 c = DecodeImage(texture(txBuffer, ClampToScissor(uv, PS[draw.shared])), draw.flags);
        c.a = ImageAlpha(c, draw.color.x, draw.color.z, draw.command.x, draw.flags);
        coverage = draw.color.w * clamp(vAdditional.z, 0.0, 1.0);
        return c;
    }
    case 17u:
        if ((draw.flags & FlagColorGlyph) != 0u) {
            coverage = draw.color.w;
            return texture(txBuffer1, uv);
        }
        return GlyphColor(draw.color, texture(txBuffer1, uv).r, draw.flags);
    case 18u: {
        float d = texture(txBuffer2, uv).r;
        if (d == 0.0)
            return vec4(0.0);
        d = d * 7.96875 - 3.984375;
        float edge = 0.50196 / vAdditional.z;
        return GlyphColor(draw.color, smoothstep(-edge, edge, d), draw.flags);
    }
    case 22u: {
        float h = vAdditional.z;
        return GlyphColor(draw.color, smoothstep(0.5 - h, 0.5 + h, texture(txBuffer2, uv).r), draw.flags);
    }
    case 30u:
        coverage = texture(txBuffer, uv).r;
        return draw.color;
    case 34u: {
        uint bits = uint(draw.command.x);
        vec4 c = DecodeImage(texture(txBuffer, RepeatPattern(uv, draw.color)), draw.flags);
        c.a = ImageAlpha(c, float((bits & 1u) != 0u), float((bits & 4u) != 0u), float((bits & 2u) != 0u),
                         draw.flags);
        coverage = vAdditional.w * clamp(vAdditional.z, 0.0, 1.0);
        return c;
    }
    default:
        return draw.color;
    }
}
