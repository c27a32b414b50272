in vec2 vCurve;
flat in uvec4 vBytes;

void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    if (draw.subType == 15u) {
        vec2 uv = abs(vCurve);
        float f = uv.x * uv.x - uv.y;
        vec2 gradient = vec2(dFdx(f), dFdy(f));
        float coverage = clamp(-f / sqrt(max(dot(gradient, gradient), 1e-12)), 0.0, 1.0);
        if (coverage < MinimumCoverage)
            discard;
    } else if (draw.subType != 16u && vCurve.y < MinimumCoverage) {
        discard;
    }
    outColor = vec4(0.0);
}
