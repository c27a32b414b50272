layout(location = 0) in vec4 inPosition;
layout(location = 1) in uvec4 inBytes;

out vec2 vCurve;
flat out uvec4 vBytes;

void main()
{
    gl_Position = ToClip(VertexOffset(inBytes), vec4(inPosition.xy, 0.0, 1.0));
    vCurve = inPosition.zw;
    vBytes = inBytes;
}
