void main()
{
    float coverage;
    bool glyph;
    vec4 color = ShadeRare(DecodeConstants(vBytes), coverage, glyph);
    outColor = color * coverage;
}
