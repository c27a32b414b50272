/*
 * Holds the cube's vertex table, the matrix builders and a cofactor inverse, plus SceneBlocks.
 * SceneBlocks keeps CPU copies of the vertex and pixel constant blocks and fills them from camera,
 * vector, cube and quad calls. InitializeProjection sets the perspective, and a flat SetCamera
 * replaces it with identity. A later perspective SetCamera does not restore it, so
 * InitializeProjection must run again. Each PrepareCube or PrepareQuad sets the world matrix with
 * its inverse and marks the pixel block as cube or quad.
 */
#include "renderers/scene/SceneMath.h"

#include <cmath>
#include <cstring>

namespace scene {

const SceneVertex CubeVertices[CubeVertexCount] = {
    {{-1, 1, -1}, {0, 0, -1}, {0, 0}},  {{1, 1, -1}, {0, 0, -1}, {1, 0}},   {{-1, -1, -1}, {0, 0, -1}, {0, 1}},
    {{1, -1, -1}, {0, 0, -1}, {1, 1}},  {{-1, -1, -1}, {0, 0, -1}, {0, 1}}, {{1, 1, -1}, {0, 0, -1}, {1, 0}},
    {{-1, -1, -1}, {-1, 0, 0}, {0, 0}}, {{-1, -1, 1}, {-1, 0, 0}, {0, 0}},  {{-1, 1, 1}, {-1, 0, 0}, {0, 0}},
    {{1, -1, 1}, {0, -1, 0}, {0, 0}},   {{-1, -1, -1}, {0, -1, 0}, {0, 0}}, {{1, -1, -1}, {0, -1, 0}, {0, 0}},
    {{-1, -1, -1}, {-1, 0, 0}, {0, 0}}, {{-1, 1, 1}, {-1, 0, 0}, {0, 0}},   {{-1, 1, -1}, {-1, 0, 0}, {0, 0}},
    {{1, -1, 1}, {0, -1, 0}, {0, 0}},   {{-1, -1, 1}, {0, -1, 0}, {0, 0}},  {{-1, -1, -1}, {0, -1, 0}, {0, 0}},
    {{-1, 1, 1}, {0, 0, 1}, {0, 0}},    {{-1, -1, 1}, {0, 0, 1}, {0, 0}},   {{1, -1, 1}, {0, 0, 1}, {0, 0}},
    {{1, 1, 1}, {1, 0, 0}, {0, 0}},     {{1, -1, -1}, {1, 0, 0}, {0, 0}},   {{1, 1, -1}, {1, 0, 0}, {0, 0}},
    {{1, -1, -1}, {1, 0, 0}, {0, 0}},   {{1, 1, 1}, {1, 0, 0}, {0, 0}},     {{1, -1, 1}, {1, 0, 0}, {0, 0}},
    {{1, 1, 1}, {0, 1, 0}, {0, 0}},     {{1, 1, -1}, {0, 1, 0}, {0, 0}},    {{-1, 1, -1}, {0, 1, 0}, {0, 0}},
    {{1, 1, 1}, {0, 1, 0}, {0, 0}},     {{-1, 1, -1}, {0, 1, 0}, {0, 0}},   {{-1, 1, 1}, {0, 1, 0}, {0, 0}},
    {{1, 1, 1}, {0, 0, 1}, {0, 0}},     {{-1, 1, 1}, {0, 0, 1}, {0, 0}},    {{1, -1, 1}, {0, 0, 1}, {0, 0}},
};

namespace {

struct Vector3 {
    float X, Y, Z;
};

Vector3 Subtract(const float a[3], const float b[3])
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

float Dot(const Vector3& a, const float b[3])
{
    return a.X * b[0] + a.Y * b[1] + a.Z * b[2];
}

Vector3 Normalize(const Vector3& v)
{
    const float length = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
    // A zero-length vector comes back unchanged. So LookAt with eye equal to target, or looking
    // straight along the up axis, yields zero axes instead of dividing by zero.
    if (length == 0.0f)
        return v;
    return {v.X / length, v.Y / length, v.Z / length};
}

// The 3x3 determinant of `m` without row `row` and column `column`.
float Minor(const Matrix4& m, int row, int column)
{
    // Collects the nine remaining entries row by row; for row 0 and column 1 that is rows 1 to 3
    // taken at columns 0, 2 and 3.
    float r[9];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == row)
            continue;
        for (int j = 0; j < 4; ++j) {
            if (j != column)
                r[n++] = m[size_t(i * 4 + j)];
        }
    }
    return r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) + r[2] * (r[3] * r[7] - r[4] * r[6]);
}

} // namespace

Matrix4 IdentityMatrix()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix4 ScenePerspective(float width, float height)
{
    // 32.5 is taken in radians, as the scene shaders were tuned with it.
    const float tangent = std::tan(32.5f);
    constexpr float Near = 0.0001f;
    constexpr float Far = 1000.0f;
    Matrix4 m{};
    // Width over height is the aspect ratio; for example, 1600x900 divides the x scale by about
    // 1.78.
    m[0] = 1.0f / (tangent * (width / height));
    m[5] = 1.0f / tangent;
    // With m[11] = -1 giving w = -z, these two terms map view depth -Near to 0 and -Far to 1 after
    // the divide by w.
    m[10] = Far / (Near - Far);
    m[11] = -1.0f;
    m[14] = Near * Far / (Near - Far);
    return m;
}

Matrix4 FlatSceneView(float width, float height)
{
    Matrix4 m = IdentityMatrix();
    // Example: with width 800, an x of 400 becomes 0.5.
    m[0] = 1.0f / width;
    m[5] = 1.0f / height;
    return m;
}

Matrix4 LookAt(const float eye[3], const float target[3])
{
    const Vector3 f = Normalize(Subtract(target, eye));
    const Vector3 s = Normalize(Cross(f, Vector3{0.0f, 1.0f, 0.0f}));
    const Vector3 u = Cross(s, f);
    // The last four entries hold the translation, which is the eye's position on the s, u and -f
    // axes, negated.
    return {s.X, u.X, -f.X, 0, s.Y, u.Y, -f.Y, 0, s.Z, u.Z, -f.Z, 0, -Dot(s, eye), -Dot(u, eye), Dot(f, eye), 1};
}

Matrix4 CubeWorld(const float position[3], const float scale[3])
{
    // The translation sits in the fourth entry of each of the first three rows.
    return {scale[0], 0, 0, position[0], 0, scale[1], 0, position[1], 0, 0, scale[2], position[2], 0, 0, 0, 1};
}

Matrix4 InverseByCofactors(const Matrix4& m)
{
    float determinant = 0.0f;
    for (int j = 0; j < 4; ++j) {
        // The determinant expands along row 0 with alternating signs.
        const float cofactor = ((j & 1) ? -1.0f : 1.0f) * Minor(m, 0, j);
        determinant += m[size_t(j)] * cofactor;
    }
    Matrix4 inverse{};
    if (determinant == 0.0f)
        return inverse;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The adjugate is the transposed cofactor matrix.
            const float cofactor = (((i + j) & 1) ? -1.0f : 1.0f) * Minor(m, i, j);
            // Example: diag(2, 2, 2, 1) has determinant 8. Its diagonal cofactors are 4, 4, 4 and
            // 8, which gives diag(0.5, 0.5, 0.5, 1).
            inverse[size_t(j * 4 + i)] = cofactor / determinant;
        }
    }
    return inverse;
}

SceneBlocks::SceneBlocks()
{
    // Zeroing both blocks leaves anything not yet set, such as the world matrix and the unused
    // fourth floats, at zero.
    std::memset(&m_Vertex, 0, sizeof m_Vertex);
    std::memset(&m_Pixel, 0, sizeof m_Pixel);
}

void SceneBlocks::InitializeProjection(float windowWidth, float windowHeight)
{
    m_Vertex.Projection = ScenePerspective(windowWidth, windowHeight);
}

void SceneBlocks::SetCamera(const SceneCamera& camera)
{
    if (camera.Flat) {
        m_Vertex.Projection = IdentityMatrix();
        m_Vertex.View = FlatSceneView(camera.Width, camera.Height);
    } else {
        m_Vertex.View = LookAt(camera.Eye, camera.Target);
    }
    // The eye goes into the pixel block for both flat and perspective cameras.
    std::memcpy(m_Pixel.Eye, camera.Eye, sizeof camera.Eye);
}

void SceneBlocks::SetVectors(const float first[3], const float second[3])
{
    std::memcpy(m_Pixel.FirstVector, first, 3 * sizeof(float));
    std::memcpy(m_Pixel.SecondVector, second, 3 * sizeof(float));
}

void SceneBlocks::SetWorld(const Matrix4& world)
{
    m_Vertex.World = world;
    // The inverse is kept in step with every world change.
    m_Vertex.InverseWorld = InverseByCofactors(world);
}

void SceneBlocks::PrepareCube(const float position[3], const float scale[3], const float colour[3])
{
    SetWorld(CubeWorld(position, scale));
    std::memcpy(m_Pixel.CubeColour, colour, 3 * sizeof(float));
    // Quad values from an earlier PrepareQuad stay in the block.
    m_Pixel.Textured[0] = 0;
}

void SceneBlocks::PrepareQuad(const float matrix[16], uint64_t valueA, uint64_t valueB)
{
    Matrix4 world;
    std::memcpy(world.data(), matrix, sizeof world);
    SetWorld(world);
    // Each 64-bit value is copied bit for bit into two floats, not converted.
    std::memcpy(&m_Pixel.Values[0], &valueA, sizeof valueA);
    std::memcpy(&m_Pixel.Values[2], &valueB, sizeof valueB);
    m_Pixel.Textured[0] = 1;
}

} // namespace scene
