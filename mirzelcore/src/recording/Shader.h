#pragma once

#include "containers/Strings.h"
#include "memory/MemorySources.h"

#include <mirzel/GeometryTypes.h>
#include <mirzel/Shader.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

inline bool IsGradientShader(ShaderType type)
{
    const uint32_t t = static_cast<uint32_t>(type);
    return t <= 5 || (t >= 10 && t <= 15);
}

// 0 two stops, 1 three stops around the middle, 2 ramp; only for gradients.
inline uint32_t GradientStopMode(ShaderType type)
{
    const uint32_t t = static_cast<uint32_t>(type);
    return t >= 10 ? (t - 10) % 3 : t % 3;
}

inline constexpr uint32_t RampTexelCount = 256;

// What a gradient's ramp row is found by: the hash and, to tell colliding
// stop lists apart, the stops themselves; the ramp texels are read when the
// row is uploaded, `Owner` is the object that keeps them alive.
struct GradientRampKey {
    uint32_t Hash = 0;
    const float* Colors = nullptr; // four floats per stop
    const float* Offsets = nullptr;
    uint32_t StopCount = 0;
    const float* Texels = nullptr; // RampTexelCount x four floats
    IRefCounted* Owner = nullptr;
};

// The face a scene's ShaderManager shows its paint objects: the colour space
// of its target, the ramp cache and the scene's images. Null for objects
// made without a manager (they use sRGB colours and sample nothing).
class ShaderOwner {
public:
    virtual bool LinearColorGradients() const = 0;
    // The ramp texel order puts red and blue the back end's way.
    virtual bool RampOrderSwapsRedBlue() const = 0;
    // The row of `key` (line and texture index), or false when none could be
    // given; returns the ramp texture's backend id in `textureId`.
    virtual bool LookupRampRow(const GradientRampKey& key, int32_t& line, int32_t& textureIndex,
                               int32_t& textureId) = 0;
    // The backend texture of an image with its size; false when unknown.
    virtual bool FindImageTexture(int32_t imageId, int32_t& textureId, uint32_t& width, uint32_t& height) = 0;

protected:
    ~ShaderOwner() = default;
};

// The kinds that sample nothing and have no transform or constants.
class PlainShader : public Shader {
public:
    uint32_t GetRenderFlags() const override { return 0; }
    void GetTransform(float*) const override {}
    void FillConstants(ShaderConstants&) const override {}
    int32_t GetTextureId(int32_t& out) override
    {
        out = -1;
        return -1;
    }

protected:
    using Shader::Shader;
};

class FilterShader final : public PlainShader {
public:
    // Copies the entries; with `linearColors` the shadow colours are taken
    // from sRGB to linear. Then scaled by 1 to merge and size the list.
    static FilterShader* Create(const FilterEntry* entries, uint32_t count, bool linearColors);

    const FilterEntry* Entries() const { return m_Entries.Data(); }
    uint32_t EntryCount() const { return m_Entries.Size(); }
    // The entries as given at creation, which make the same object again.
    const FilterEntry* SourceEntries() const { return m_SourceEntries.Data(); }
    uint32_t SourceEntryCount() const { return m_SourceEntries.Size(); }
    float MarginX() const { return m_MarginX; }
    float MarginY() const { return m_MarginY; }
    // Radii and offsets times `factor`; entries that become 0 are dropped,
    // neighbouring colour matrices merged, margins recomputed. False (list
    // unchanged) when memory runs out.
    bool Scale(float factor);

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    FilterShader()
        : PlainShader(ShaderType::Filter)
    {
    }
    ~FilterShader() override = default;

    pyq::dyn_array_vector<FilterEntry, LibraryMemory> m_Entries;
    pyq::dyn_array_vector<FilterEntry, LibraryMemory> m_SourceEntries;
    float m_MarginX = 0.0f;
    float m_MarginY = 0.0f;
};

// matrix = e x f, offsets added; both colour-matrix entries.
void MergeColorMatrixFilters(FilterEntry& e, const FilterEntry& f);

class BlendModeShader final : public PlainShader {
public:
    static constexpr uint32_t NoBlendMode = 15;
    static BlendModeShader* Create(uint32_t mode);
    uint32_t Mode() const { return m_Mode; }

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    explicit BlendModeShader(uint32_t mode)
        : PlainShader(ShaderType::BlendMode)
        , m_Mode(mode)
    {
    }
    ~BlendModeShader() override = default;

    uint32_t m_Mode;
};

class CustomEffectShader final : public PlainShader {
public:
    // A null name is asserted and kept empty.
    static CustomEffectShader* Create(const CustomEffectDescription& desc);
    uint32_t Value() const { return m_Value; }
    const LibraryString& Name() const { return m_Name; }
    const LibraryString& Second() const { return m_Second; }
    const LibraryString& Third() const { return m_Third; }
    const uint32_t* Parameters() const { return m_Parameters; }

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    CustomEffectShader()
        : PlainShader(ShaderType::CustomEffect)
    {
    }
    ~CustomEffectShader() override = default;

    uint32_t m_Value = 0;
    LibraryString m_Name;
    LibraryString m_Second;
    LibraryString m_Third;
    uint32_t m_Parameters[16] = {};
};

// An image pattern; its texture is the owner's image of the given id.
class ShaderTexture final : public Shader {
public:
    static ShaderTexture* Create(ShaderOwner* owner, const ShaderTextureDescription& desc);

    uint32_t GetRenderFlags() const override { return 0; }
    void GetTransform(float*) const override {}
    void FillConstants(ShaderConstants&) const override {}
    // Asserts a missing image (-1) and a source region or start position
    // outside the image, and goes on.
    int32_t GetTextureId(int32_t& out) override;

    const ShaderTextureDescription& Description() const { return m_Desc; }
    // Content scale: the pattern's tile values after the start position.
    void Scale(float factor);
    // What FillRect with this paint answers.
    int32_t OwnValue() const { return m_OwnValue; }

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    ShaderTexture(ShaderOwner* owner, const ShaderTextureDescription& desc);
    ~ShaderTexture() override = default;

    ShaderOwner* m_Owner;
    ShaderTextureDescription m_Desc;
    int32_t m_OwnValue = 1;
};

// What the four gradient kinds share: stops, ramp, transform and its row in
// the owner's ramp cache.
class alignas(16) GradientShader : public Shader {
public:
    uint32_t GetRenderFlags() const override;
    void GetTransform(float out[16]) const override;
    void FillConstants(ShaderConstants& out) const override;
    int32_t GetTextureId(int32_t& out) override;

    uint32_t StopMode() const { return GradientStopMode(m_Type); }
    uint32_t StopCount() const { return m_Offsets.Size(); }
    const float* Colors() const { return m_Colors.Data() ? m_Colors.Data()->C : nullptr; }
    const float* Offsets() const { return m_Offsets.Data(); }
    // The stop colours as the description gave them (before any colour
    // space change), the mode value and the creation transform (null for
    // none): what makes the same object again.
    const float* SourceColors() const { return m_SourceColors.Data() ? m_SourceColors.Data()->C : nullptr; }
    uint32_t RenderFlagMode() const { return m_RenderFlagMode; }
    const Matrix4* CreationTransform() const { return m_HasCreationTransform ? &m_CreationTransform : nullptr; }
    // RampTexelCount texels of four floats in upload order; null below mode 2.
    const float* RampTexels() const { return m_Ramp; }
    const Matrix4& Transform() const { return m_Transform; }
    int32_t RampLine() const { return m_RampLine; }
    int32_t RampTextureIndex() const { return m_RampTextureIndex; }
    float Scale() const { return m_Scale; }
    // Content scale: recomputes the transform unless `scale` is within 0.001
    // of the current one. The creation transform is multiplied in again.
    void SetScale(float scale);
    // Creation only: stops, colour space, ramp, flags, type and transform;
    // false when memory runs out.
    bool Build(const GradientDescription& desc);

protected:
    struct Color4 {
        float C[4];
    };

    GradientShader(ShaderOwner* owner, uint32_t kindBase);
    ~GradientShader() override;
    virtual void ComputeKindTransform(Matrix4& out) const = 0;
    void UpdateTransform();

    ShaderOwner* m_Owner;
    uint32_t m_KindBase;
    Matrix4 m_Transform;
    Matrix4 m_CreationTransform;
    bool m_HasCreationTransform = false;
    pyq::dyn_array_vector<Color4, LibraryMemory> m_Colors;
    pyq::dyn_array_vector<Color4, LibraryMemory> m_SourceColors;
    pyq::dyn_array_vector<float, LibraryMemory> m_Offsets;
    float* m_Ramp = nullptr; // RampTexelCount x 4, library memory
    uint32_t m_RampHash = 0; // of the stops, which never change after Build
    int32_t m_RampLine = -1;
    int32_t m_RampTextureIndex = -1;
    uint32_t m_RenderFlagMode = 0;
    float m_Scale = 1.0f;
};

// Every kind's creation logs "Linear gradient description structure has
// invalid parameters!" for an invalid stop list and builds it anyway; null
// when memory runs out.
class LinearGradientShader final : public GradientShader {
public:
    static LinearGradientShader* Create(ShaderOwner* owner, const Vec2 points[2], const GradientDescription& desc);
    Vec2 Start() const { return m_Start; }
    Vec2 End() const { return m_End; }

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    LinearGradientShader(ShaderOwner* owner, Vec2 start, Vec2 end);
    void ComputeKindTransform(Matrix4& out) const override;
    Vec2 m_Start, m_End;
};

class RadialGradientShader final : public GradientShader {
public:
    static RadialGradientShader* Create(ShaderOwner* owner, Vec2 centre, float radius, float verticalRatio,
                                        const GradientDescription& desc);
    Vec2 Centre() const { return m_Centre; }
    float Radius() const { return m_Radius; }
    float Ratio() const { return m_Ratio; }

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    RadialGradientShader(ShaderOwner* owner, Vec2 centre, float radius, float ratio);
    void ComputeKindTransform(Matrix4& out) const override;
    Vec2 m_Centre;
    float m_Radius, m_Ratio;
};

class ConicGradientShader final : public GradientShader {
public:
    static constexpr float FullTurn = 6.2831855f;
    static ConicGradientShader* Create(ShaderOwner* owner, Vec2 centre, float rotation, float startAngle,
                                       float endAngle, const GradientDescription& desc);
    void FillConstants(ShaderConstants& out) const override;
    Vec2 Centre() const { return m_Centre; }
    float Rotation() const { return m_Rotation; }
    float StartAngle() const { return m_StartAngle; }
    float EndAngle() const { return m_EndAngle; }

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    ConicGradientShader(ShaderOwner* owner, Vec2 centre, float rotation, float start, float end);
    void ComputeKindTransform(Matrix4& out) const override;
    Vec2 m_Centre;
    float m_Rotation, m_StartAngle, m_EndAngle;
};

class TwoPointGradientShader final : public GradientShader {
public:
    static TwoPointGradientShader* Create(ShaderOwner* owner, Vec2 first, float firstRadius, Vec2 second,
                                          float secondRadius, const GradientDescription& desc);
    void FillConstants(ShaderConstants& out) const override;
    Vec2 First() const { return m_First; }
    float FirstRadius() const { return m_FirstRadius; }
    Vec2 Second() const { return m_Second; }
    float SecondRadius() const { return m_SecondRadius; }

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    TwoPointGradientShader(ShaderOwner* owner, Vec2 first, float firstRadius, Vec2 second, float secondRadius);
    void ComputeKindTransform(Matrix4& out) const override;
    Vec2 m_First, m_Second;
    float m_FirstRadius, m_SecondRadius;
};

// Content scale of a fill's paint object, whatever its kind: gradients and
// filters rescale, a pattern scales its tile values, a blend mode keeps
// itself; a custom effect asserts "Unhandled filter type!".
void ScaleShader(Shader& shader, float scale);

} // namespace mirzel
