in vec3 vScreen;
in vec4 vAdditional;
NOPERSPECTIVE in vec4 vAdditionalFlat;
flat in uvec4 vBytes;

void main()
{
    DrawConstants draw = DecodeConstants(vBytes);
    float coverage = 1.0;
    if (draw.subType == 0u)
        coverage = min(1.0, vAdditional.z * vAdditional.w);
    else if (draw.subType == 3u)
        coverage = texture(txBuffer, vAdditional.xy).a;
    else if (draw.subType == 34u)
        coverage = texture(txBuffer, RepeatPattern(vAdditional.xy, draw.color)).a;
    if (coverage < MinimumCoverage)
        discard;
    outColor = vec4(0.0);
}
