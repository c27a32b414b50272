// The scene pipeline's shaders, compiled at run time by the Direct3D 11
// window renderer from "<3D resources folder>/3DShader.hlsl".
// Quads show their texture's region (origin in value B, size in value A);
// cubes show their colour, lit from the first scene vector when it is set.
// Written for wine's compiler too: no early returns, no ternaries.
cbuffer SceneVertex : register(b0)
{
    row_major float4x4 Projection;
    row_major float4x4 View;
    row_major float4x4 World;
    row_major float4x4 InverseWorld;
};

cbuffer ScenePixel : register(b1)
{
    float4 CubeColour;
    float4 SecondVector;
    float4 FirstVector;
    float4 Eye;
    float4 Values;
    uint4 Textured;
};

Texture2D SceneTexture : register(t0);
SamplerState SceneSampler : register(s0);

struct VertexInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float2 TexCoord : TEXCOORDS;
};

struct PixelInput
{
    float4 Position : SV_POSITION;
    float3 Normal : NORMAL0;
    float2 TexCoord : TEXCOORD0;
};

PixelInput VSShader(VertexInput input)
{
    PixelInput output;
    float4 position = mul(World, float4(input.Position, 1.0f));
    position = mul(View, position);
    output.Position = mul(Projection, position);
    // Normals go through the inverse transpose of the world matrix.
    output.Normal = mul(float4(input.Normal, 0.0f), InverseWorld).xyz;
    output.TexCoord = input.TexCoord;
    return output;
}

float4 PSShader(PixelInput input) : SV_TARGET
{
    float3 shade = CubeColour.xyz;
    if (dot(FirstVector.xyz, FirstVector.xyz) > 0.0f && dot(input.Normal, input.Normal) > 0.0f) {
        float facing = dot(normalize(input.Normal), normalize(FirstVector.xyz));
        shade = shade * (0.35f + 0.65f * saturate(facing));
    }
    float4 colour = float4(shade, 1.0f);
    if (Textured.x == 1)
        colour = SceneTexture.Sample(SceneSampler, Values.zw + input.TexCoord * Values.xy);
    return colour;
}
