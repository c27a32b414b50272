layout(location = 0) in vec4 inPoints01;
layout(location = 1) in vec4 inPoints23;
layout(location = 2) in vec2 inFan;
layout(location = 3) in vec2 inResolve; // level, index
layout(location = 4) in uvec4 inBytes;

float LengthSquared(vec2 v)
{
    return dot(v, v);
}

void main()
{
    vec2 size = VS[VertexOffset(inBytes)].xy;
    vec2 point = inFan;
    if (inResolve.x >= 0.0) {
        vec2 p0 = inPoints01.xy;
        vec2 p1 = inPoints01.zw;
        vec2 p2 = inPoints23.xy;
        vec2 p3 = inPoints23.zw;
        float d = max(LengthSquared(p0 - 2.0 * p1 + p2), LengthSquared(p1 - 2.0 * p2 + p3));
        float m = ceil(0.25 * log2(max(0.5625 * 16.0 * d, 1.0)));
        float level = inResolve.x;
        float index = inResolve.y;
        if (level > m) {
            index = floor(index * exp2(m - level));
            level = m;
        }
        float number = floor(0.5 + index * exp2(5.0 - level));
        if (number <= 0.0) {
            point = p0;
        } else if (number >= 32.0) {
            point = p3;
        } else {
            float t = number / 32.0;
            vec2 a = mix(p0, p1, t);
            vec2 b = mix(p1, p2, t);
            vec2 c = mix(p2, p3, t);
            vec2 ab = mix(a, b, t);
            vec2 bc = mix(b, c, t);
            point = mix(ab, bc, t);
        }
    }
    // Row 0 of the page is its top row on both back ends (as ToClip).
    float y = 1.0 - 2.0 * point.y / size.y;
#ifdef VYX_D3D
    gl_Position = vec4(2.0 * point.x / size.x - 1.0, y, 0.0, 1.0);
#else
    gl_Position = vec4(2.0 * point.x / size.x - 1.0, -y, 0.0, 1.0);
#endif
}
