layout(location = 0) in vec3 inPosition;
layout(location = 1) in uvec4 inBytes;
layout(location = 2) in vec4 inAdditional;

out vec4 vColor;

void main()
{
    // Already in clip space; y negated on GL as for every other stage.
#ifdef VYX_D3D
    gl_Position = vec4(inPosition, 1.0);
#else
    gl_Position = vec4(inPosition.x, -inPosition.y, inPosition.z, 1.0);
#endif
    vColor = inAdditional;
}
