layout(location = 0) in vec3 inPosition;
layout(location = 1) in uvec4 inBytes;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec4 inAdditional;

out vec4 vColor;
out vec4 vAdditional;
flat out uvec4 vBytes;

void main()
{
    gl_Position = ToClip(VertexOffset(inBytes), vec4(inPosition, 1.0));
    vColor = inColor;
    vAdditional = inAdditional;
    vBytes = inBytes;
}
