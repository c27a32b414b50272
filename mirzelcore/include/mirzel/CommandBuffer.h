#pragma once

#include <mirzel/Export.h>
#include <mirzel/GeometryTypes.h>
#include <mirzel/ImageNames.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirzel {

class Path;
// A paint object (gradient, texture pattern, filter list, blend mode, custom
// effect) made by a scene; reference counted.
class Shader;

// Four floats, alpha first.
struct Color {
    float Alpha = 1.0f;
    float Red = 0.0f;
    float Green = 0.0f;
    float Blue = 0.0f;
};

struct Point3 {
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
};

struct Circle {
    float CenterX = 0.0f;
    float CenterY = 0.0f;
    float Z = 0.0f;
    float Radius = 0.0f;
};

struct Quad {
    Point3 Points[4];
};

struct CornerRadii {
    float TopLeft = 0.0f;
    float TopRight = 0.0f;
    float BottomRight = 0.0f;
    float BottomLeft = 0.0f;
};

// How every drawing call paints; the same record serves fills, strokes, image
// draws (Color.Alpha is the opacity) and text (the text style).
struct Paint {
    int32_t Kind = 3;
    Color PaintColor;
    int32_t LineJoin = 0;
    int32_t LineCap = 0; // 1: rounded caps
    float StrokeWidth = 1.0f;
    float MiterLimit = 10.0f;
    float TextSize = 12.0f;
    uint8_t TextStyle = 0;
    uint8_t Padding41[3] = {};
    int32_t TextEncoding = 0; // 1: four bytes per character
    int32_t ImageSampling = 0;
    int32_t TextValue = 0;
    int32_t FillRule = 0; // 0 even-odd, 1 non-zero
    int32_t Extra = 0;
    int32_t Reserved64 = 0;
    int32_t Reserved68 = 2;
};
static_assert(sizeof(Paint) == 72 && offsetof(Paint, PaintColor) == 4 && offsetof(Paint, StrokeWidth) == 28 &&
              offsetof(Paint, TextSize) == 36 && offsetof(Paint, TextStyle) == 40 &&
              offsetof(Paint, TextEncoding) == 44 && offsetof(Paint, TextValue) == 52 && offsetof(Paint, Extra) == 60 &&
              offsetof(Paint, Reserved68) == 68 && std::is_trivially_copyable_v<Paint>);

// What a command buffer queues for an image; copied unchanged for the scene.
struct ImageDescription {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Usage = 0; // 0x1000: render surface
    uint32_t Format = 0;
    int16_t Values16[2] = {};
    uint32_t Values20[2] = {};
    uint32_t ContentWidth = 0;
    uint32_t ContentHeight = 0;
    int32_t Value36 = 0;
    uint16_t MipLevels = 0;
    uint8_t Padding42[6] = {};
    uint64_t Value48 = 0;
    uint16_t Value56 = 0;
    uint8_t Padding58[6] = {};
};
static_assert(sizeof(ImageDescription) == 64 && offsetof(ImageDescription, Value36) == 36 &&
              offsetof(ImageDescription, MipLevels) == 40 && offsetof(ImageDescription, Value56) == 56 &&
              std::is_trivially_copyable_v<ImageDescription>);

// The size of a surface made through CreateSurface.
struct SurfaceSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t Samples = 1;
};

// A sublayer: the first 64 bytes of a Paint (Color.Alpha is the opacity),
// then an option the scene reads.
struct SublayerDesc {
    int32_t Kind = 3;
    Color PaintColor;
    uint8_t PaintValues[40] = {};
    int32_t Extra = 0;
    int32_t Option = 0;
};
static_assert(sizeof(SublayerDesc) == 68 && offsetof(SublayerDesc, Extra) == 60 &&
              offsetof(SublayerDesc, Option) == 64 && std::is_trivially_copyable_v<SublayerDesc>);

// Dash pattern of a stroke: an even, non-zero count of non-negative values.
struct DashDescription {
    const float* Values = nullptr;
    uint32_t Count = 0;
    float Offset = 0.0f;
};

// Pre-positioned glyphs of a text draw: one 8-byte entry per glyph.
struct GlyphData {
    const Vec2* Entries = nullptr;
    uint32_t Count = 0;
};

// Recording interface of the library's command buffers. A buffer never draws:
// it records, and a scene executes the recording later. One thread at a time
// uses a buffer. Buffers come from Library::CreateBuffer* (or from a parent);
// the host gives them back with Release and must not touch them afterwards.
//
// Arguments are read during the call unless a call says otherwise: text
// bytes, glyph entries, dash patterns, marker and debug names are copied; a
// path's geometry is copied as it is now; shaders are held (counted) until
// the buffer is released. A scene that processes the buffer adjusts the
// recording in place (scale, colours), so a buffer is processed by one scene
// at a time and is not recorded into while a scene processes it.
//
// The order of the virtual functions is part of the interface.
class MIRZEL_API CommandBuffer {
public:
    enum InitOptions : uint32_t {
        NoOptions = 0,
        // Text and paths follow the buffer's scale.
        ScaleAware = 1u << 0,
    };

    // Drawing calls that return bool answer whether the buffer may still be
    // found equal to another one (the duplicate check).
    virtual void Clear(const Color& color, bool resetClip) = 0;
    virtual bool FillRect(const Rect& rect, const Paint& paint) = 0;
    virtual bool StrokeRect(const Rect& rect, const Paint& paint) = 0;
    virtual void FillQuad(const Quad& quad, const Paint& paint, int32_t quadOption) = 0;
    virtual bool FillRoundedRect(const Rect& rect, const CornerRadii& radii, const Paint& paint) = 0;
    virtual bool StrokeRoundedRect(const Rect& rect, const CornerRadii& radii, const Paint& paint) = 0;
    virtual bool FillCircle(const Circle& circle, const Paint& paint) = 0;
    virtual bool StrokeCircle(const Circle& circle, const Paint& paint) = 0;
    virtual bool FillEllipse(const Rect& bounds, const Paint& paint) = 0;
    virtual bool StrokeEllipse(const Rect& bounds, const Paint& paint) = 0;

    // Clip values: 0 replaces all clipping, 2 intersects keeping an active
    // scissor, 1 and 3 are passed to the scene.
    virtual void ResetClip() = 0;
    virtual void ClipRect(const Rect& rect, int32_t clipValue, int32_t edgeFlags) = 0;
    virtual void ClipQuad(const Quad& quad, int32_t clipValue, int32_t edgeFlags) = 0;
    virtual void ClipRoundedRect(const Rect& rect, const CornerRadii& radii, int32_t clipValue) = 0;
    virtual void ClipCircle(const Circle& circle, int32_t clipValue) = 0;
    virtual void ClipImage(Image image, const Rect& region, const Rect& target, int32_t clipValue) = 0;
    virtual void ClipImageEx(Image image, const Rect& region, const Rect& target, Vec2 repeatOrigin, Vec2 repeatScale,
                             int32_t clipValue) = 0;

    // The buffer keeps the path's geometry as it is now.
    virtual bool FillPath(Path* path, const Paint& paint) = 0;
    // `dash` may be null.
    virtual bool StrokePath(Path* path, const Paint& paint, const DashDescription* dash) = 0;
    virtual void ClipPath(Path* path, int32_t clipValue, int32_t edgeFlags) = 0;

    virtual void SetTransform(const Matrix4& matrix) = 0;
    virtual void Translate(float x, float y) = 0;
    virtual void Scale(float x, float y) = 0;
    virtual void Rotate(float radians) = 0;
    virtual void Skew(float x, float y) = 0;
    virtual void Transform(const Matrix4& matrix) = 0;
    virtual void FlattenTransform() = 0;
    virtual void GetTransform(Matrix4& out) = 0;

    // Render-surface draws: no clipping or transform is applied for them.
    virtual void DrawSurfaceAt(Surface surface, const Point3& position, const Color& value, uint32_t flags) = 0;
    virtual void DrawImageAt(Image image, const Point3& position, const Color& value, uint32_t flags) = 0;
    virtual void DrawSurfaceRect(Surface surface, const Rect& source, const Rect& destination, const Color& value,
                                 uint32_t flags) = 0;
    virtual void DrawImageRect(Image image, const Rect& source, const Rect& destination, const Color& value,
                               uint32_t flags) = 0;
    // Replays `buffer` here; the caller keeps ownership of it and keeps it
    // alive until this buffer is released.
    virtual void DrawCommandBuffer(CommandBuffer* buffer) = 0;

    // Surface-era calls, kept for older hosts; they forward to the image calls.
    virtual void CreateSurface(Surface surface, const SurfaceSize& size, bool depth) = 0;
    virtual void DestroySurface(Surface surface) = 0;
    virtual void UnsupportedSurfaceCall() = 0;
    virtual bool DrawSurface(Surface surface, const Rect& source, const Rect& destination, const Paint& paint) = 0;
    virtual void DrawSurfaceRepeated(Surface surface, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                                     Vec2 repeatScale, int32_t repeatFlags, const Paint& paint) = 0;
    virtual void SetSurfaceDebugName(Surface surface, const char* name) = 0;

    // Children live as long as this buffer. Inline children are also replayed
    // in place. Null when refused or out of memory.
    virtual CommandBuffer* CreateSubBuffer(uint64_t initialCapacity, const SublayerDesc& desc, bool isInline) = 0;
    // One to three shaders: a filter, blend mode, gradient or custom effect;
    // pairs filter/blend mode, filter/custom effect, custom effect/blend mode;
    // the triple filter/custom effect/blend mode.
    virtual CommandBuffer* BeginSublayer(uint64_t initialCapacity, const SublayerDesc& desc, Shader* const* shaders,
                                         uint64_t count, bool isInline) = 0;
    // Called on the child; records it in the parent and returns the parent.
    virtual CommandBuffer* EndSublayer() = 0;
    virtual CommandBuffer* EndSublayer(const Matrix4& matrix) = 0;
    virtual int32_t GetNestingDepth() = 0;

    // Shader fills; a filter shader is refused. Return the texture shader's
    // own value, else 1.
    virtual int32_t FillRect(const Rect& rect, const Paint& paint, Shader* shader) = 0;
    virtual int32_t FillRect(const Rect& rect, const Paint& paint, Shader* shader, int32_t maskImage,
                             const Color& maskValue) = 0;
    virtual int32_t FillRect(const Rect& rect, const Paint& paint, Shader* shader, Vec2 patternA,
                             const Rect& patternRect, Vec2 patternB, Vec2 patternC, int32_t patternOption) = 0;
    virtual int32_t FillRect(const Rect& rect, const Paint& paint, Shader* shader, Vec2 patternA,
                             const Rect& patternRect, Vec2 patternB, Vec2 patternC, int32_t maskImage,
                             const Color& maskValue, int32_t patternOption) = 0;

    // Only for buffers that render into an image.
    virtual void ApplyBlurEffect(float blur) = 0;
    virtual void ApplyBlurEffectInRect(float blur, const Rect& rect) = 0;

    // Flags: 1 the clip state, 2 the transform. Returns the state's id (from
    // 1; 0 when the state could not be saved).
    virtual uint32_t Save(int32_t flags) = 0;
    // Restores the last saved state; `id` must be its id.
    virtual void Restore(uint32_t id) = 0;
    // Drops the states above `id` and restores that one.
    virtual void RestoreTo(uint32_t id) = 0;

    // Image requests, applied by the scene before it executes the buffer.
    virtual void CreateImage(Image image, const ImageDescription& desc) = 0;
    // With `copy` the bytes are copied now; otherwise the caller keeps them
    // alive until the buffer is released.
    virtual void UpdateImage(Image image, const void* data, uint32_t length, bool copy) = 0;
    // With `owned`, `data` (from the library allocator) belongs to the buffer
    // from this call on: it is freed at release, or at once when the call is
    // refused. Otherwise the caller keeps it alive until the buffer is released.
    virtual void CreateImageWithData(Image image, const ImageDescription& desc, void* data, uint32_t length,
                                     bool owned) = 0;
    virtual void CreateUserImage(Image image, const ImageDescription& desc, uint64_t userTexture) = 0;
    virtual void UpdateUserImage(Image image, const ImageDescription& desc, uint64_t userTexture) = 0;
    virtual void DestroyImage(Image image) = 0;
    virtual void SetImageDebugName(Image image, const char* name) = 0;
    // Answers whether the buffer may still be drawn as a simple sublayer.
    virtual bool DrawImage(Image image, const Rect& source, const Rect& destination, const Paint& paint) = 0;
    // `a` may be the invalid image. Returns the sampling.
    virtual int32_t DrawYUVAImage(Image y, Image u, Image v, Image a, const Rect& source, const Rect& destination,
                                  const Paint& paint) = 0;
    virtual void DrawImageRepeated(Image image, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                                   Vec2 repeatScale, int32_t repeatFlags, const Paint& paint) = 0;
    virtual void DrawImageRounded(Image image, const Rect& source, const Rect& destination, const CornerRadii& radii,
                                  const Paint& paint) = 0;
    virtual void DrawImageRoundedEx(Image image, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                                    Vec2 repeatScale, const CornerRadii& radii, const Paint& paint) = 0;
    virtual void DrawImageCircle(Image image, const Rect& source, const Circle& destination, const Paint& paint) = 0;
    virtual void DrawImageEllipse(Image image, const Rect& source, const Rect& destination, const Paint& paint) = 0;
    virtual int32_t DrawImageCircleEx(Image image, const Rect& source, const Circle& destination, Vec2 repeatOrigin,
                                      Vec2 repeatScale, const Paint& paint) = 0;
    virtual int32_t DrawImageEllipseEx(Image image, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                                       Vec2 repeatScale, const Paint& paint) = 0;

    // `length` in bytes; `glyphs` may be null.
    virtual void DrawTextRun(const char* text, uint32_t length, const Point3& position, const GlyphData* glyphs,
                             const Paint& paint) = 0;
    virtual void DrawText(const char* text, uint32_t length, const Point3& position, const GlyphData* glyphs,
                          const Color& outline, const Paint& paint) = 0;
    virtual void PushMarker(const char* name) = 0;
    virtual void PopMarker() = 0;

    // Gives the buffer back; it must not be used afterwards.
    virtual void Release() = 0;
    virtual uint64_t GetCommandCount() = 0;
    // Extension entry; kinds 0 to 13.
    virtual void* ReservedMethod(int32_t kind, void* data) = 0;
    virtual void SetCompositionBounds(int32_t id, const Rect& bounds) = 0;
    virtual void SetComposition(int32_t id, const char* name, const Matrix4& matrix) = 0;
    // Multiplies the alpha of everything recorded until the matching pop.
    virtual void PushImplicitOpacity(float factor) = 0;
    virtual void PopImplicitOpacity() = 0;

protected:
    CommandBuffer();
    CommandBuffer(const CommandBuffer&);
    CommandBuffer& operator=(const CommandBuffer&);
    virtual ~CommandBuffer();
};

// One statistic of BuildStatsDrawCommands.
struct StatPrintData {
    const char* Label = nullptr; // null skips the element
    const float* Value = nullptr;
    uint32_t PrintValue = 0; // non-zero: the value follows the label
    uint8_t Precision = 0;   // significant digits
};

// Records one text line per labelled element into `buffer`, from (10, 20)
// down in steps of 12. `reserved` is not used.
MIRZEL_API void BuildStatsDrawCommands(StatPrintData* items, uint32_t count, CommandBuffer* buffer, uint32_t reserved);

} // namespace mirzel
