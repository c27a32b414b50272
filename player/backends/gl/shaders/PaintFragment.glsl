in vec3 vScreen;
in vec4 vAdditional;
in vec2 vPaint;
in vec2 vMask;
flat in uvec4 vBytes;

const float Pi = 3.14159265358979;

void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    uint kind = uint(PS[draw.ps].x);
    float opacity = PS[draw.ps].w;
    int shared = draw.shared;
    vec2 p = vPaint;
    float t = 0.0;
    if ((kind & 2u) != 0u)
        t = p.x;
    if ((kind & 4u) != 0u)
        t = length(p);
    if ((kind & 8u) != 0u) {
        vec2 angles = PS[shared].xy;
        ++shared;
        float angle = p.x == 0.0 ? sign(-p.y) * 0.5 * Pi : atan(-p.y, -p.x);
        t = (Pi + angle - angles.x) / (angles.y - angles.x);
    }
    if ((kind & 1024u) != 0u) {
        vec4 circles = PS[shared];
        ++shared;
        vec2 p1 = circles.xy;
        float r0 = circles.z;
        float r1 = circles.w;
        float a = dot(p1, p1) - (r0 - r1) * (r0 - r1);
        vec2 d = p1 - p;
        float b = -2.0 * (dot(d, p1) + r1 * (r0 - r1));
        float c = dot(d, d) - r1 * r1;
        float discriminant = b * b - 4.0 * a * c;
        if (a != 0.0 && discriminant > 0.0) {
            t = (-b + sqrt(discriminant)) / (2.0 * a);
        } else if (a == 0.0 && b != 0.0) {
            t = -c / b; // internally tangent circles: the equation is linear
        } else {
            t = 0.0;
            opacity = 0.0;
        }
    }
    if ((kind & 256u) != 0u)
        t = t >= 0.0 ? t - floor(t) : 1.0 - abs(t - ceil(t));
    if ((kind & 512u) != 0u) {
        float m = 2.0 * fract(t * 0.5);
        t = m > 1.0 ? 2.0 - m : m;
    }
    vec4 color = vec4(0.0);
    if ((kind & 16u) != 0u)
        color = mix(PS[shared], PS[shared + 1], clamp(t, 0.0, 1.0));
    if ((kind & 32u) != 0u) {
        float k = 1.0 - 2.0 * t;
        color = PS[shared] * clamp(k, 0.0, 1.0) + PS[shared + 1] * (1.0 - min(abs(k), 1.0)) +
                PS[shared + 2] * clamp(-k, 0.0, 1.0);
    }
    if ((kind & 64u) != 0u)
        color = texture(txBuffer2, vec2(t, PS[shared].x));
    if ((kind & 1u) != 0u)
        color = texture(txBuffer, vAdditional.xy);
    if ((kind & 128u) != 0u)
        color *= texture(txBuffer1, vMask).a;
    outColor = color * clamp(vAdditional.z, 0.0, 1.0) * opacity * ClipMaskCoverage(draw);
}
