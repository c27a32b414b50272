void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    float coverage;
    bool glyph;
    vec4 color = ShadeRare(draw, coverage, glyph);
    if (draw.subType == 3u)
        coverage = draw.color.w;
    else if (glyph)
        coverage = color.a;
    if (coverage < MinimumCoverage)
        discard;
    outColor = vec4(0.0);
}
