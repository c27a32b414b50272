#pragma once

#include <mirzel/Export.h>
#include <mirzel/RefCounted.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirzel {

// The kind of a paint object. Gradients take one value per stop mode: 0 for
// exactly two stops, 1 for three stops around 0.5, 2 for a ramp texture.
enum class ShaderType : uint32_t {
    LinearTwoStops = 0,
    LinearThreeStops = 1,
    LinearRamp = 2,
    RadialTwoStops = 3,
    RadialThreeStops = 4,
    RadialRamp = 5,
    Texture = 6,
    Filter = 7,
    BlendMode = 8,
    CustomEffect = 9,
    ConicTwoStops = 10,
    ConicThreeStops = 11,
    ConicRamp = 12,
    TwoPointTwoStops = 13,
    TwoPointThreeStops = 14,
    TwoPointRamp = 15,
};

// The first value of each gradient kind; add the stop mode.
inline constexpr uint32_t LinearGradientBase = 0;
inline constexpr uint32_t RadialGradientBase = 3;
inline constexpr uint32_t ConicGradientBase = 10;
inline constexpr uint32_t TwoPointGradientBase = 13;

// The constants a gradient hands to the pixel stage: five rows of four
// floats (see Shader::FillConstants).
struct ShaderConstants {
    float Values[20] = {};
};

// A reference-counted paint object made by a scene's ShaderManager. The
// creator holds one reference; recorded commands that use the object add
// their own. AddRef and Release may be called from any thread; the Release
// that drops the last reference destroys the object.
class MIRZEL_API Shader : public IRefCounted {
public:
    void AddRef() override;
    uint32_t Release() override;

    // 256 repeat, 512 mirror, 0 otherwise (gradients only).
    virtual uint32_t GetRenderFlags() const = 0;
    // The virtual destructor follows Release; Release runs it and frees the
    // memory (gradients are aligned to 16 bytes, the other kinds are not).

    // Gradients: the 4 x 4 transform from drawing space to gradient space.
    // Other kinds leave `out` unchanged.
    virtual void GetTransform(float out[16]) const = 0;
    // Gradients only; other kinds leave `out` unchanged.
    virtual void FillConstants(ShaderConstants& out) const = 0;
    // The backend texture the paint samples (a gradient's ramp, a pattern's
    // image), -1 for none; written to `out` and returned. Called while the
    // owning scene processes a frame.
    virtual int32_t GetTextureId(int32_t& out) = 0;

    ShaderType Type() const { return m_Type; }
    uint32_t ReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

protected:
    explicit Shader(ShaderType type)
        : m_Type(type)
    {
    }
    ~Shader() override;

    ShaderType m_Type;
    std::atomic<uint32_t> m_ReferenceCount{1};
};

// What every gradient creation takes; the arrays are copied.
struct GradientDescription {
    const float* Colors = nullptr;    // four floats per stop
    const float* Offsets = nullptr;   // one per stop, 0 to 1, ascending
    int32_t StopCount = 0;
    const float* Transform = nullptr; // 4 x 4, row order; null for none
    uint32_t RenderFlagMode = 0;      // 1 repeat, 2 mirror, else pad
};

// One step of a filter paint: a kind and twenty values whose meaning the
// kind fixes: 0 colour matrix (4 x 4 matrix, 4 offsets), 1 blur (radius,
// then a byte: set when the blur does not widen the extent), 2 drop shadow
// (dx, dy, blur, colour with alpha last), 3 offset (dx, dy).
struct FilterEntry {
    int32_t Kind = 0;
    float Values[20] = {};
};
static_assert(sizeof(FilterEntry) == 84 && std::is_trivially_copyable_v<FilterEntry>);

inline constexpr int32_t FilterColorMatrix = 0;
inline constexpr int32_t FilterBlur = 1;
inline constexpr int32_t FilterDropShadow = 2;
inline constexpr int32_t FilterOffset = 3;

// An image pattern.
struct ShaderTextureDescription {
    uint32_t SourceKind = 0; // 0 image; 1 is taken as 0 with ImageId = Third
    int32_t ImageId = -1;
    uint32_t Third = 0;
    uint32_t RepeatMode = 0; // 0 and 4 both axes, 1 x only, 2 y only, else clamp
    const void* ImageData = nullptr;
    float SourceX = 0.0f, SourceY = 0.0f, SourceWidth = 0.0f, SourceHeight = 0.0f;
    float StartX = 0.0f, StartY = 0.0f;
    float Further[3] = {}; // the last two are tile sizes, scaled with the content
    uint8_t HasSourceRect = 0;
    uint8_t HasStartPosition = 0;
    uint8_t Padding[2] = {};
};
static_assert(offsetof(ShaderTextureDescription, ImageData) == 16);
static_assert(offsetof(ShaderTextureDescription, HasSourceRect) == 60);

// A custom effect handed to the engine's handler; the texts are copied.
struct CustomEffectDescription {
    uint32_t Value = 0;
    const char* Name = nullptr; // mandatory
    const char* Second = nullptr;
    const char* Third = nullptr;
    uint32_t Parameters[16] = {};
};

} // namespace mirzel
