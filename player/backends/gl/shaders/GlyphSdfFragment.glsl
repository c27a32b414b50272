in vec4 vColor;
in vec4 vAdditional;
flat in uvec4 vBytes;

layout(location = 1) out vec4 outSecond;

// Distance from p to the parabola y = x^2 with x limited to [lo, hi]: three
// Newton-like steps on the cubic of the nearest point, then both roots.
float ParabolaDistance(vec2 p, float lo, float hi)
{
    float s = p.x > 0.0 ? 1.0 : -1.0;
    float a = max(abs(p.x), 1e-12);
    float h = 0.5 * a;
    float g = 0.5 - p.y;
    float r = sqrt(0.5 * a);
    float x0 = g < -h ? sqrt(abs(g)) : (g > r ? h / abs(g) : r);
    for (int i = 0; i < 3; ++i) {
        float k = 1.0 / x0;
        float b = h * k * k;
        float c = g - a * k;
        x0 = 2.0 * c / (-b - sqrt(abs(b * b - 4.0 * c)));
    }
    x0 = s * x0;
    float x1 = -0.5 * x0 - s * sqrt(max(0.0, -0.75 * x0 * x0 - g));
    x0 = clamp(x0, lo, hi);
    x1 = clamp(x1, lo, hi);
    return min(length(p - vec2(x0, x0 * x0)), length(p - vec2(x1, x1 * x1)));
}

void main()
{
    outSecond = vec4(0.0);
    gl_FragDepth = gl_FragCoord.z;
    uint t = vBytes.w;
    if (t == 0u) {
        outColor = vec4(min(1.0, vAdditional.z * vAdditional.w));
    } else if (t == 21u) {
        vec2 p = vAdditional.xy;
        if (!(p.x * p.x < p.y))
            discard;
        outColor = vec4(1.0);
    } else if (t == 20u) {
        float dist = ParabolaDistance(vAdditional.xy, vAdditional.z, vAdditional.w);
        float pdist = min(dist * vColor.x / vColor.y, 1.0);
        if (pdist == 1.0)
            discard;
        outColor = vec4(0.5 - 0.5 * pdist);
        gl_FragDepth = pdist;
    } else {
        outColor = vec4(0.0);
    }
}
