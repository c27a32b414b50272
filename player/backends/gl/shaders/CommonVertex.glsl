// Shared by every vertex stage.
layout(std140) uniform DataVS
{
    vec4 VS[VYX_VS_CB_SIZE];
};

// Vertex constant offset from the four per-vertex bytes.
int VertexOffset(uvec4 bytes)
{
    return int(((bytes.y & 15u) << 8) | bytes.x);
}

// Target space (0 to 1 across, y down) to clip space. GL's window rows grow
// upwards, so y is negated there: row 0 of a target holds its top row, as on
// Direct3D, whose rows grow downwards.
vec4 ToClip(int vs, vec4 position)
{
    vec4 t = vec4(dot(VS[vs], position), dot(VS[vs + 1], position), dot(VS[vs + 2], position),
                  dot(VS[vs + 3], position));
#ifdef VYX_D3D
    return vec4(2.0 * t.x - t.w, t.w - 2.0 * t.y, t.z, t.w);
#else
    return vec4(2.0 * t.x - t.w, -(t.w - 2.0 * t.y), t.z, t.w);
#endif
}
