layout(location = 0) in vec3 inPosition;
layout(location = 1) in uvec4 inBytes;
layout(location = 2) in vec4 inAdditional;

out vec3 vScreen;
out vec4 vAdditional;
out vec2 vPaint;
out vec2 vMask;
flat out uvec4 vBytes;

void main()
{
    int vs = VertexOffset(inBytes);
    vec4 position = vec4(inPosition, 1.0);
    gl_Position = ToClip(vs, position);
    vec4 paint = inAdditional.w == 2.0 ? vec4(inAdditional.xy, 0.0, 1.0) : position;
    vPaint = vec2(dot(VS[vs + 4], paint), dot(VS[vs + 5], paint));
    vMask = inPosition.xy * VS[vs + 8].xy + VS[vs + 8].zw;
    vScreen = inPosition;
    vAdditional = inAdditional;
    vBytes = inBytes;
}
