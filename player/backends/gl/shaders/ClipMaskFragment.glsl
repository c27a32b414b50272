// Clip shapes drawn into a clip mask: the shape's coverage, whatever its
// branch, combined with the current mask.
void main()
{
#ifdef VYX_D3D
    outColor = vec4(0.0);
#else
    DrawConstants draw = DecodeConstants(vBytes);
    DrawConstants shape = draw;
    shape.shared += 3; // behind the clip-mask block
    float coverage = 1.0;
    bool glyph = false;
    vec4 color;
    if (draw.subType == 0u || draw.subType == 3u || draw.subType == 17u || draw.subType == 18u ||
        draw.subType == 22u || draw.subType == 30u || draw.subType == 34u)
        color = Shade(shape, coverage);
    else
        color = ShadeRare(shape, coverage, glyph);
    outColor = CombineMaskCoverage(draw, clamp(color.a * coverage, 0.0, 1.0));
#endif
}
