void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    float coverage;
    bool glyph;
    vec4 color = ShadeRare(draw, coverage, glyph);
    outColor = color * coverage * ClipMaskCoverage(draw);
}
