// The stencil resolve-copy: per texel, the fraction of samples whose stencil
// (the second component of the stencil view) differs from 1.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

uniform usampler2DMS SourceTexture;
layout(rgba32f) uniform writeonly image2D DestinationTexture;
layout(std140) uniform ResolveInfo
{
    uvec4 CS_Data; // x offset, y offset, sample count, 0
};

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy + CS_Data.xy);
    uint count = 0u;
    for (uint s = 0u; s < CS_Data.z; ++s)
        if (texelFetch(SourceTexture, p, int(s)).y != 1u)
            ++count;
    imageStore(DestinationTexture, p, vec4(float(count) / float(CS_Data.z)));
}
