in vec2 vCurve;
flat in uvec4 vBytes;

void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    float u = vCurve.x;
    float v = vCurve.y;
    if (draw.subType == 14u) {
        float f = u * u - v;
        vec2 gradient = vec2(dFdx(f), dFdy(f));
        float coverage = clamp(1.0 - sqrt(f * f / max(dot(gradient, gradient), 1e-12)), 0.0, 1.0);
        outColor = draw.color * PS[draw.shared].x * coverage;
    } else if (draw.subType == 11u) {
        vec4 stroke = PS[draw.shared];
        outColor = draw.color * min(1.0, (1.0 - abs(v * stroke.y - stroke.z)) * stroke.x);
    } else {
        outColor = draw.color * v;
    }
    outColor *= ClipMaskCoverage(draw);
}
