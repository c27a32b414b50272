layout(location = 0) in vec3 inPosition;
layout(location = 1) in uvec4 inBytes;
layout(location = 2) in vec4 inAdditional;

out vec3 vScreen;
out vec4 vAdditional;
NOPERSPECTIVE out vec4 vAdditionalFlat;
flat out uvec4 vBytes;
#ifdef VYX_D3D
out vec4 vColor; // zero: the pixel stages take the draw colour from their constants
#endif

void main()
{
    uint t = inBytes.w;
    bool flatShape = (t >= 31u && t <= 33u) || t == 35u; // z carries a radius there
    vec4 position = vec4(inPosition.xy, flatShape ? 0.0 : inPosition.z, 1.0);
    gl_Position = ToClip(VertexOffset(inBytes), position);
    vScreen = inPosition;
    vAdditional = inAdditional;
    vAdditionalFlat = inAdditional;
    vBytes = inBytes;
#ifdef VYX_D3D
    vColor = vec4(0.0);
#endif
}
