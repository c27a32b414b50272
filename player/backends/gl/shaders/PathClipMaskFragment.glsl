in vec2 vCurve;
flat in uvec4 vBytes;

// Path clip shapes drawn into a clip mask.
void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    int shared = draw.shared + 3; // behind the clip-mask block
    float u = vCurve.x;
    float v = vCurve.y;
    float coverage;
    if (draw.subType == 14u) {
        float f = u * u - v;
        vec2 gradient = vec2(dFdx(f), dFdy(f));
        coverage = PS[shared].x * clamp(1.0 - sqrt(f * f / max(dot(gradient, gradient), 1e-12)), 0.0, 1.0);
    } else if (draw.subType == 11u) {
        vec4 stroke = PS[shared];
        coverage = min(1.0, (1.0 - abs(v * stroke.y - stroke.z)) * stroke.x);
    } else {
        coverage = v;
    }
    outColor = CombineMaskCoverage(draw, clamp(draw.color.a * coverage, 0.0, 1.0));
}
