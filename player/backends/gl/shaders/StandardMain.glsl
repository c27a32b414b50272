void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    float coverage;
    vec4 color = Shade(draw, coverage);
    outColor = color * coverage * ClipMaskCoverage(draw);
}
