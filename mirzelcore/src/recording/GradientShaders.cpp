/*
 * Implements the gradient shaders. A shared base copies the stops, picks a stop mode, builds a
 * ramp when needed and keeps a combined transform. The linear, radial, conic and two-point kinds
 * each supply their own kind transform and, for two of them, extra constants. Each Create
 * allocates through LibraryNew and hands the shader to Finish, which runs Build and releases the
 * shader when Build returns false. The shader type is the kind base plus the stop mode.
 * GetTextureId must run before FillConstants for ramp gradients, because it stores the ramp row
 * that FillConstants encodes.
 */
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "math/Srgb.h"
#include "memory/LibraryAllocation.h"
#include "recording/GradientRamp.h"
#include "recording/Shader.h"

#include <cmath>
#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// SetScale ignores scale changes no larger than this, so the transform is not recomputed for
// negligible changes.
constexpr float ScaleTolerance = 0.001f;
// Number of rows in the ramp texture; FillConstants divides the row index by it.
constexpr uint32_t RampTextureLines = 64;

// Same channel order as an unswapped ramp texel: color[3] first, color[0] last.
void WriteReversed(float* out, const float* color)
{
    out[0] = color[3];
    out[1] = color[2];
    out[2] = color[1];
    out[3] = color[0];
}

template <class T> T* Finish(T* shader, const GradientDescription& desc)
{
    // A null shader from a failed allocation passes straight through as null.
    if (shader && !shader->Build(desc)) {
        shader->Release();
        return nullptr;
    }
    return shader;
}

} // namespace

GradientShader::GradientShader(ShaderOwner* owner, uint32_t kindBase)
    : Shader(static_cast<ShaderType>(kindBase))
    , m_Owner(owner)
    , m_KindBase(kindBase)
{
}

GradientShader::~GradientShader()
{
    // m_Ramp is only allocated for stop mode 2.
    LibraryFree(m_Ramp, alignof(float));
}

bool GradientShader::Build(const GradientDescription& desc)
{
    // A failed check is only logged; Build still goes on with the stops as given.
    if (!ValidateGradientStops(desc.Offsets, desc.StopCount))
        LibraryLogger::LogError("Linear gradient description structure has invalid parameters!");
    // A negative count would be copied as a huge one.
    const uint32_t count = desc.StopCount > 0 && desc.Colors && desc.Offsets ? uint32_t(desc.StopCount) : 0;
    // All three arrays are reserved before any PushBack; if any reserve fails, Build returns
    // without storing stops.
    if (count && (!m_Colors.Reserve(count) || !m_SourceColors.Reserve(count) || !m_Offsets.Reserve(count)))
        return !LibraryLogger::LogAllocationFailure();
    // With no owner there is neither sRGB conversion nor a red/blue swap.
    const bool linear = m_Owner && m_Owner->LinearColorGradients();
    for (uint32_t i = 0; i < count; ++i) {
        Color4 color;
        std::memcpy(color.C, desc.Colors + 4 * i, sizeof(color.C));
        m_SourceColors.PushBack(color);
        if (linear) {
            // C[0] is kept as given; only C[1] to C[3] go through SrgbToLinear. m_SourceColors
            // keeps the unconverted values.
            for (int k = 1; k < 4; ++k)
                color.C[k] = SrgbToLinear(color.C[k]);
        }
        m_Colors.PushBack(color);
        m_Offsets.PushBack(desc.Offsets[i]);
    }
    // A count of 0 (for example when Colors or Offsets is null) yields mode 2 and an all-default
    // ramp.
    const uint32_t stopMode = ComputeStopMode(m_Offsets.Data(), count);
    if (stopMode == 2) {
        m_Ramp = static_cast<float*>(LibraryAllocate(sizeof(float) * 4 * RampTexelCount, alignof(float)));
        if (!m_Ramp)
            return !LibraryLogger::LogAllocationFailure();
        const bool swap = m_Owner && m_Owner->RampOrderSwapsRedBlue();
        // The ramp and its hash come from the same colours and offsets that GetTextureId later
        // puts in the key.
        BuildGradientRamp(m_Ramp, Colors(), m_Offsets.Data(), count, swap);
        m_RampHash = GradientHash(Colors(), Offsets(), count);
    }
    m_RenderFlagMode = desc.RenderFlagMode;
    // Example: a three-stop list with its middle at 0.5 gives the kind base + 1. Before Build the
    // type is the bare base.
    m_Type = static_cast<ShaderType>(m_KindBase + stopMode);
    // Without a creation transform, m_Transform is the kind transform alone.
    if (desc.Transform) {
        std::memcpy(m_CreationTransform.M, desc.Transform, sizeof(m_CreationTransform.M));
        m_HasCreationTransform = true;
    }
    // Runs after m_HasCreationTransform is set, so the first transform already includes the
    // caller's matrix.
    UpdateTransform();
    return true;
}

void GradientShader::UpdateTransform()
{
    Matrix4 kind;
    ComputeKindTransform(kind);
    if (m_HasCreationTransform)
        MultiplyMatrix4x4(m_Transform, kind, m_CreationTransform);
    else
        m_Transform = kind;
}

void GradientShader::SetScale(float scale)
{
    // Example: moving from 1.0 to 1.0005 changes nothing; moving to 1.01 stores the new scale and
    // rebuilds the transform.
    if (std::fabs(m_Scale - scale) <= ScaleTolerance)
        return;
    m_Scale = scale;
    UpdateTransform();
}

uint32_t GradientShader::GetRenderFlags() const
{
    // Any mode other than 1 or 2 yields no render flags.
    switch (m_RenderFlagMode) {
    case 1:
        return 256;
    case 2:
        return 512;
    default:
        return 0;
    }
}

void GradientShader::GetTransform(float out[16]) const
{
    std::memcpy(out, m_Transform.M, sizeof(m_Transform.M));
}

void GradientShader::FillConstants(ShaderConstants& out) const
{
    const uint32_t count = StopCount();
    // Modes 0 and 1 put colours straight into the constants in reversed channel order: mode 0
    // fills slots 0–3 and 8–11, mode 1 fills 0–11. The count checks skip writing when there are
    // too few stops.
    switch (StopMode()) {
    case 0:
        if (count >= 2) {
            WriteReversed(out.Values, m_Colors[0].C);
            WriteReversed(out.Values + 8, m_Colors[1].C);
        }
        break;
    case 1:
        if (count >= 3) {
            WriteReversed(out.Values, m_Colors[0].C);
            WriteReversed(out.Values + 4, m_Colors[1].C);
            WriteReversed(out.Values + 8, m_Colors[2].C);
        }
        break;
    default:
        // Samples the centre of the ramp row. Example: row 3 gives 3.5 / 64 = 0.0546875.
        out.Values[12] = (float(m_RampLine) + 0.5f) / float(RampTextureLines);
        break;
    }
}

// Returns the texture id and also writes it to out; both are -1 when the shader has no ramp or no
// owner, or when the lookup fails.
int32_t GradientShader::GetTextureId(int32_t& out)
{
    out = -1;
    // Two- and three-stop gradients are drawn from their constants; only a
    // ramp has a row to upload.
    if (!m_Ramp || !m_Owner)
        return -1;
    GradientRampKey key;
    key.Hash = m_RampHash;
    key.Colors = Colors();
    key.Offsets = Offsets();
    key.StopCount = StopCount();
    key.Texels = m_Ramp;
    // The key points into this shader's own arrays and ramp, so it is valid only while the shader
    // lives.
    key.Owner = this;
    int32_t line = -1;
    int32_t index = -1;
    int32_t texture = -1;
    // On failure m_RampLine and m_RampTextureIndex keep their earlier values.
    if (!m_Owner->LookupRampRow(key, line, index, texture))
        return -1;
    m_RampLine = line;
    m_RampTextureIndex = index;
    out = texture;
    return texture;
}

// Linear -------------------------------------------------------------------------

LinearGradientShader* LinearGradientShader::Create(ShaderOwner* owner, const Vec2 points[2],
                                                   const GradientDescription& desc)
{
    return Finish(LibraryNew<LinearGradientShader>(owner, points[0], points[1]), desc);
}

LinearGradientShader::LinearGradientShader(ShaderOwner* owner, Vec2 start, Vec2 end)
    : GradientShader(owner, LinearGradientBase)
    , m_Start(start)
    , m_End(end)
{
}

void LinearGradientShader::ComputeKindTransform(Matrix4& out) const
{
    const float s = m_Scale;
    const float px = s * m_Start.X, py = s * m_Start.Y;
    const float dx = s * (m_End.X - m_Start.X), dy = s * (m_End.Y - m_Start.Y);
    const float lengthSquared = dx * dx + dy * dy;
    // With start equal to end the inverse is 0, so both rows collapse to zero instead of dividing
    // by zero.
    const float inverse = lengthSquared > 0.0f ? 1.0f / lengthSquared : 0.0f;
    out = Matrix4{};
    out.M[0] = dx * inverse;
    out.M[1] = dy * inverse;
    // Row 0 yields (p - start)·d / |d|². Example: start (0, 0), end (10, 0), scale 1, point x = 5
    // gives 0.5.
    out.M[3] = -(px * dx + py * dy) * inverse;
    out.M[4] = -dy * inverse;
    out.M[5] = dx * inverse;
    // Row 1 gives the perpendicular coordinate with the same 1/|d|² scaling.
    out.M[7] = -(-px * dy + py * dx) * inverse;
}

// Radial -------------------------------------------------------------------------

RadialGradientShader* RadialGradientShader::Create(ShaderOwner* owner, Vec2 centre, float radius, float verticalRatio,
                                                   const GradientDescription& desc)
{
    return Finish(LibraryNew<RadialGradientShader>(owner, centre, radius, verticalRatio), desc);
}

RadialGradientShader::RadialGradientShader(ShaderOwner* owner, Vec2 centre, float radius, float ratio)
    : GradientShader(owner, RadialGradientBase)
    , m_Centre(centre)
    , m_Radius(radius)
    , m_Ratio(ratio)
{
}

void RadialGradientShader::ComputeKindTransform(Matrix4& out) const
{
    const float s = m_Scale;
    const float scaledRadius = s * m_Radius;
    // A zero radius gives zero rows instead of an infinite scale.
    const float e = scaledRadius != 0.0f ? 1.0f / scaledRadius : 0.0f;
    out = Matrix4{};
    out.M[0] = e;
    // Maps x to (x - s·cx) / (s·r). Example: centre (10, 0), radius 5, scale 1: x = 15 gives 1.
    out.M[3] = -e * s * m_Centre.X;
    out.M[5] = e;
    out.M[7] = -e * s * m_Centre.Y;
    // Only a ratio more than 0.001 away from 1 stretches the y row.
    if (std::fabs(m_Ratio - 1.0f) > 0.001f) {
        out.M[5] *= m_Ratio;
        out.M[7] *= m_Ratio;
    }
}

// Conic --------------------------------------------------------------------------

ConicGradientShader* ConicGradientShader::Create(ShaderOwner* owner, Vec2 centre, float rotation, float startAngle,
                                                 float endAngle, const GradientDescription& desc)
{
    return Finish(LibraryNew<ConicGradientShader>(owner, centre, rotation, startAngle, endAngle), desc);
}

ConicGradientShader::ConicGradientShader(ShaderOwner* owner, Vec2 centre, float rotation, float start, float end)
    : GradientShader(owner, ConicGradientBase)
    , m_Centre(centre)
    , m_Rotation(rotation)
    , m_StartAngle(start)
    , m_EndAngle(end)
{
}

void ConicGradientShader::ComputeKindTransform(Matrix4& out) const
{
    const float s = m_Scale;
    const float c = std::cos(m_Rotation), n = std::sin(m_Rotation);
    const float cx = s * m_Centre.X, cy = s * m_Centre.Y;
    out = Matrix4{};
    out.M[0] = c;
    out.M[1] = -n;
    // The translation is the rotated, scaled centre negated, so the centre maps to the origin
    // before rotation.
    out.M[3] = -(c * cx - n * cy);
    out.M[4] = n;
    out.M[5] = c;
    out.M[7] = -(n * cx + c * cy);
}

void ConicGradientShader::FillConstants(ShaderConstants& out) const
{
    GradientShader::FillConstants(out);
    // The angles go after the base constants, which use slots 12 and below.
    out.Values[16] = m_StartAngle;
    out.Values[17] = m_EndAngle;
}

// Two-point ----------------------------------------------------------------------

TwoPointGradientShader* TwoPointGradientShader::Create(ShaderOwner* owner, Vec2 first, float firstRadius, Vec2 second,
                                                       float secondRadius, const GradientDescription& desc)
{
    return Finish(LibraryNew<TwoPointGradientShader>(owner, first, firstRadius, second, secondRadius), desc);
}

TwoPointGradientShader::TwoPointGradientShader(ShaderOwner* owner, Vec2 first, float firstRadius, Vec2 second,
                                               float secondRadius)
    : GradientShader(owner, TwoPointGradientBase)
    , m_First(first)
    , m_Second(second)
    , m_FirstRadius(firstRadius)
    , m_SecondRadius(secondRadius)
{
}

void TwoPointGradientShader::ComputeKindTransform(Matrix4& out) const
{
    out = Matrix4{};
    // Only translates so that the second circle's scaled centre becomes the origin; the geometry
    // of the first circle travels in the constants.
    out.M[3] = -m_Scale * m_Second.X;
    out.M[7] = -m_Scale * m_Second.Y;
}

void TwoPointGradientShader::FillConstants(ShaderConstants& out) const
{
    GradientShader::FillConstants(out);
    const float s = m_Scale;
    // The first centre relative to the second, scaled. Slot 18 gets the second radius and slot 19
    // the first.
    out.Values[16] = (m_First.X - m_Second.X) * s;
    out.Values[17] = (m_First.Y - m_Second.Y) * s;
    out.Values[18] = m_SecondRadius * s;
    out.Values[19] = m_FirstRadius * s;
}

} // namespace mirzel
