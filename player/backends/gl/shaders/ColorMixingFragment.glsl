in vec3 vScreen;
in vec4 vAdditional;
NOPERSPECTIVE in vec4 vAdditionalFlat;
flat in uvec4 vBytes;

const vec3 LuminanceWeights = vec3(0.2126, 0.7152, 0.0722);

float Lum(vec3 c)
{
    return dot(c, LuminanceWeights);
}

vec3 ClipColor(vec3 c)
{
    float l = Lum(c);
    float n = min(min(c.r, c.g), c.b);
    float x = max(max(c.r, c.g), c.b);
    if (n < 0.0)
        c = l + (c - l) * l / (l - n);
    if (x > 1.0)
        c = l + (c - l) * (1.0 - l) / (x - l);
    return c;
}

vec3 SetLum(vec3 c, float l)
{
    return ClipColor(c + (l - Lum(c)));
}

float Sat(vec3 c)
{
    return max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b);
}

vec3 SetSat(vec3 c, float s)
{
    float n = min(min(c.r, c.g), c.b);
    float x = max(max(c.r, c.g), c.b);
    return x > n ? (c - n) * s / (x - n) : vec3(0.0);
}

vec3 Multiply(vec3 b, vec3 s)
{
    return b * s;
}

vec3 Screen(vec3 b, vec3 s)
{
    return b + s - b * s;
}

vec3 HardLight(vec3 b, vec3 s)
{
    return mix(Screen(b, 2.0 * s - 1.0), Multiply(b, 2.0 * s), lessThanEqual(s, vec3(0.5)));
}

vec3 SoftLight(vec3 b, vec3 s)
{
    vec3 d = mix(sqrt(b), ((16.0 * b - 12.0) * b + 4.0) * b, lessThanEqual(b, vec3(0.25)));
    return mix(b + (2.0 * s - 1.0) * (d - b), b - (1.0 - 2.0 * s) * b * (1.0 - b), lessThanEqual(s, vec3(0.5)));
}

vec3 Mix(int mode, vec3 b, vec3 s)
{
    switch (mode) {
    case 0: return s;
    case 1: return Multiply(b, s);
    case 2: return Screen(b, s);
    case 3: return HardLight(s, b);
    case 4: return min(b, s);
    case 5: return max(b, s);
    case 6: return min(vec3(1.0), b / max(1.0 - s, 0.0001));
    case 7: return 1.0 - min(vec3(1.0), (1.0 - b) / max(s, 0.0001));
    case 8: return HardLight(b, s);
    case 9: return SoftLight(b, s);
    case 10: return abs(b - s);
    case 11: return b + s - 2.0 * b * s;
    case 12: return SetLum(SetSat(s, Sat(b)), Lum(b));
    case 13: return SetLum(SetSat(b, Sat(s)), Lum(b));
    case 14: return SetLum(s, Lum(b));
    case 15: return SetLum(b, Lum(s));
    case 16: return min(vec3(1.0), s + b);
    default: return vec3(0.0);
    }
}

void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    vec4 b = texture(txBuffer1, vAdditionalFlat.zw);
    if ((draw.flags & FlagSrgbBackdrop) != 0u)
        b.rgb = SrgbToLinear(b.rgb);
    vec4 s = texture(txBuffer, vAdditional.xy);
    if ((draw.flags & FlagSrgbImage) != 0u)
        s.rgb = SrgbToLinear(s.rgb);
    s *= draw.color.w;
    vec3 bColor = b.rgb / max(b.a, 0.0001);
    vec3 sColor = s.rgb / max(s.a, 0.0001);
    vec3 blended = clamp(Mix(int(PS[draw.shared].x), bColor, sColor), 0.0, 1.0);
    outColor = s * (1.0 - b.a) + vec4(blended, 1.0) * (s.a * b.a) + b * (1.0 - s.a);
}
