#pragma once
// The maths of the scene-quad pipeline: the cube, the matrices and the two
// constant blocks as the scene shaders read them. Pure functions, so every
// platform can check them; only the Direct3D 11 renderer draws with them.
#include "renderers/IRenderer.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace scene {

// Four rows of four floats.
using Matrix4 = std::array<float, 16>;

struct SceneVertex {
    float Position[3];
    float Normal[3];
    float TexCoord[2];
};
static_assert(sizeof(SceneVertex) == 32);

constexpr uint32_t CubeVertexCount = 36;
// Only the first face (z = -1, vertices 0 to 5) is textured; DrawSceneQuad
// draws just those six.
constexpr uint32_t QuadVertexCount = 6;
extern const SceneVertex CubeVertices[CubeVertexCount];

// Projection, view, world, inverse of world.
struct VertexBlock {
    Matrix4 Projection;
    Matrix4 View;
    Matrix4 World;
    Matrix4 InverseWorld;
};
static_assert(sizeof(VertexBlock) == 256 && std::is_trivially_copyable_v<VertexBlock>);

// Six float4 registers.
struct PixelBlock {
    float CubeColour[4];
    float SecondVector[4];
    float FirstVector[4];
    float Eye[4];
    float Values[4]; // value A in the first two floats, value B in the last two
    uint32_t Textured[4]; // first word: 0 cube, 1 quad
};
static_assert(sizeof(PixelBlock) == 96 && std::is_trivially_copyable_v<PixelBlock>);

Matrix4 IdentityMatrix();
// The right-handed perspective of the scene for a window of that size.
Matrix4 ScenePerspective(float width, float height);
// The scale (1/width, 1/height, 1).
Matrix4 FlatSceneView(float width, float height);
// Right-handed look-at from eye to target, up (0, 1, 0).
Matrix4 LookAt(const float eye[3], const float target[3]);
// Translation times scale.
Matrix4 CubeWorld(const float position[3], const float scale[3]);
// Adjugate over the determinant (expanded along the first row); the zero
// matrix when the determinant is exactly 0.
Matrix4 InverseByCofactors(const Matrix4& m);

// The CPU copies of both blocks and what the scene operations do to them.
class SceneBlocks {
public:
    SceneBlocks();
    void InitializeProjection(float windowWidth, float windowHeight);
    void SetCamera(const SceneCamera& camera);
    void SetVectors(const float first[3], const float second[3]);
    void PrepareCube(const float position[3], const float scale[3], const float colour[3]);
    void PrepareQuad(const float matrix[16], uint64_t valueA, uint64_t valueB);

    const VertexBlock& Vertex() const { return m_Vertex; }
    const PixelBlock& Pixel() const { return m_Pixel; }

private:
    void SetWorld(const Matrix4& world);

    VertexBlock m_Vertex;
    PixelBlock m_Pixel;
};

} // namespace scene
