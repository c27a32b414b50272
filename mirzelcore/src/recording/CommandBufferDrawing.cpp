/*
 * Records clears, shape fills and strokes, shader-filled rectangles, blur effects and debug
 * markers into the buffer's command stream. Each draw follows one order: pending state is recorded
 * through PrepareDraw, then the record is appended or built in place at PlaceCommand's slot, then
 * AfterDraw updates the draw bookkeeping. The bool draws return whether m_DuplicateCheck is still
 * set afterwards; IsDuplicateOf refuses any buffer where it is cleared. Shader fills also take a
 * reference on the shader and keep it in m_Shaders alongside the record.
 */
#include "recording/CommandBufferImpl.h"

#include "backend/PaintKinds.h"
#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "math/Tolerances.h"
#include "recording/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Clear, shapes, shader fills, blur effects and markers.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Copies center, z and radius into the recorded layout, in that field order.
RecordedCircle ToRecorded(const Circle& c)
{
    return RecordedCircle{ c.CenterX, c.CenterY, c.Z, c.Radius };
}

bool TakesHairlineTest(int32_t kind)
{
    // Only paint kinds for which PaintKindSoftensEdges holds can turn a thin rectangle into a
    // hairline record.
    return PaintKindSoftensEdges(kind);
}

} // namespace

// Scales all four radii by one common factor so that no side's two adjacent radii add up to more
// than that side's length. The factor is the smallest side-to-sum ratio and never exceeds 1.
// Example: width 10, height 100, top-left 8, top-right 8, bottom radii 0. The top sum 16 exceeds
// 10, so the factor is 0.625 and the top radii become 5 and 5. The left and right sums of 8 fit
// within 100.
RecordedCornerRadii ClampCornerRadii(const CornerRadii& radii, float width, float height)
{
    float factor = 1.0f;
    const float top = radii.TopLeft + radii.TopRight;
    const float bottom = radii.BottomRight + radii.BottomLeft;
    const float left = radii.BottomLeft + radii.TopLeft;
    const float right = radii.BottomRight + radii.TopRight;
    // Sums of zero never exceed a side that is not negative; the guards keep
    // a negative side from dividing by them.
    if (top > width && top > 0.0f)
        factor = std::min(factor, width / top);
    if (bottom > width && bottom > 0.0f)
        factor = std::min(factor, width / bottom);
    if (left > height && left > 0.0f)
        factor = std::min(factor, height / left);
    if (right > height && right > 0.0f)
        factor = std::min(factor, height / right);
    return RecordedCornerRadii{ radii.TopLeft * factor, radii.TopRight * factor, radii.BottomRight * factor,
                                radii.BottomLeft * factor };
}

void CommandBufferImpl::Clear(const Color& color, bool resetClip)
{
    ClearCommand record;
    record.Color = WithOpacity(color);
    record.ResetClip = resetClip ? 1 : 0;
    Append(record);
    // The clip is reset only after the clear record is appended, so anything ResetClip records
    // follows the clear.
    if (resetClip)
        ResetClip();
    // Only a color with all four channels exactly zero keeps m_SimpleSublayer. For example, alpha
    // 0 with red 1 still clears it.
    if (color.Alpha != 0.0f || color.Red != 0.0f || color.Green != 0.0f || color.Blue != 0.0f)
        m_SimpleSublayer = 0;
}

inline void CommandBufferImpl::StoreFillRect(uint8_t* destination, const Rect& rect, const Paint& paint) const
{
    // A rectangle becomes a hairline when its width or height, scaled by the hairline factors, is
    // under one unit. For example, scale 2 and width 0.4 give 0.8, which picks the hairline
    // record.
    const bool hairline = TakesHairlineTest(paint.Kind) &&
                          (m_HairlineScaleX * rect.Width < 1.0f || m_HairlineScaleY * rect.Height < 1.0f);
    // The two records share one layout.
    static_assert(sizeof(FillRectCommand) == sizeof(FillHairlineRectCommand));
    // Only the type byte differs between the two records. Everything else is written through the
    // FillRectCommand layout, which the static_assert keeps valid for both.
    const RecordedCommandType type = hairline ? FillHairlineRectCommand::Id : FillRectCommand::Id;
    const int32_t kind = paint.Kind;
    const RecordedRect recordedRect = ToRecorded(rect);
    const RecordedColor color = WithOpacity(paint.PaintColor);
    const int32_t extra = paint.Extra;
    // The designated initializer sets every field, including padding, so no indeterminate bytes
    // reach the stream.
    new (destination) FillRectCommand{
        .Type = type, .Padding1 = {}, .PaintKind = kind, .Rect = recordedRect, .Color = color, .PaintExtra = extra};
}

bool CommandBufferImpl::FillRect(const Rect& rect, const Paint& paint)
{
    // When TakesFastDraw refuses, the preparing path records pending state first. The fast path
    // writes to PlaceCommand's pointer without the null test that FillRectPreparing makes.
    if (!TakesFastDraw<FillRectCommand>()) [[unlikely]]
        return FillRectPreparing(rect, paint);
    StoreFillRect(PlaceCommand<FillRectCommand>(), rect, paint);
    AfterDraw(paint.Kind, true);
    return m_DuplicateCheck != 0;
}

bool CommandBufferImpl::FillRectPreparing(const Rect& rect, const Paint& paint)
{
    // State is prepared only when some is pending, and the library's own-clipping setting is
    // passed to PrepareDraw.
    if (DrawStatePending())
        PrepareDraw(GetLibrarySettings().EnableOwnClipping);
    if (uint8_t* destination = PlaceCommand<FillRectCommand>())
        StoreFillRect(destination, rect, paint);
    AfterDraw(paint.Kind, true);
    return m_DuplicateCheck != 0;
}

bool CommandBufferImpl::StrokeRect(const Rect& rect, const Paint& paint)
{
    // Unlike the fill paths, the stroke draws call PrepareDraw on every call, without checking
    // DrawStatePending first.
    PrepareDraw(false);
    StrokeRectCommand record;
    record.PaintKind = paint.Kind;
    record.Rect = ToRecorded(rect);
    record.StrokeWidth = paint.StrokeWidth;
    record.Color = WithOpacity(paint.PaintColor);
    Append(record);
    AfterDraw(paint.Kind, true);
    return m_DuplicateCheck != 0;
}

void CommandBufferImpl::FillQuad(const Quad& quad, const Paint& paint, int32_t quadOption)
{
    PrepareDraw(false);
    FillQuadCommand record;
    record.PaintKind = paint.Kind;
    // All three coordinates of each point are kept, z included. FillQuad returns nothing, so the
    // caller gets no duplicate-check result.
    for (int i = 0; i < 4; ++i)
        record.Points[i] = RecordedPoint{ quad.Points[i].X, quad.Points[i].Y, quad.Points[i].Z };
    record.Color = WithOpacity(paint.PaintColor);
    record.PaintExtra = paint.Extra;
    record.QuadOption = quadOption;
    Append(record);
    AfterDraw(paint.Kind, false);
}

bool CommandBufferImpl::FillRoundedRect(const Rect& rect, const CornerRadii& radii, const Paint& paint)
{
    if (DrawStatePending()) [[unlikely]]
        PrepareDraw(false);
    // Built in place, as FillRect's record.
    const int32_t kind = paint.Kind;
    const RecordedRect recordedRect = ToRecorded(rect);
    const RecordedColor color = WithOpacity(paint.PaintColor);
    // Radii are clamped against this rectangle's own width and height before being recorded.
    const RecordedCornerRadii clamped = ClampCornerRadii(radii, rect.Width, rect.Height);
    if (uint8_t* destination = PlaceCommand<FillRoundedRectCommand>())
        new (destination) FillRoundedRectCommand{.Type = FillRoundedRectCommand::Id,
                                                 .Padding1 = {},
                                                 .PaintKind = kind,
                                                 .Rect = recordedRect,
                                                 .Color = color,
                                                 .Radii = clamped,
                                                 .Padding60 = {}};
    // AfterDraw runs even when PlaceCommand returned no slot.
    AfterDraw(kind, true);
    return m_DuplicateCheck != 0;
}

bool CommandBufferImpl::StrokeRoundedRect(const Rect& rect, const CornerRadii& radii, const Paint& paint)
{
    PrepareDraw(false);
    StrokeRoundedRectCommand record;
    record.PaintKind = paint.Kind;
    record.Rect = ToRecorded(rect);
    record.Color = WithOpacity(paint.PaintColor);
    record.Radii = ClampCornerRadii(radii, rect.Width, rect.Height);
    record.StrokeWidth = paint.StrokeWidth;
    Append(record);
    AfterDraw(paint.Kind, true);
    return m_DuplicateCheck != 0;
}

bool CommandBufferImpl::FillCircle(const Circle& circle, const Paint& paint)
{
    if (DrawStatePending()) [[unlikely]]
        PrepareDraw(false);
    // Built in place, as FillRect's record.
    const int32_t kind = paint.Kind;
    const RecordedCircle recordedCircle = ToRecorded(circle);
    const RecordedColor color = WithOpacity(paint.PaintColor);
    if (uint8_t* destination = PlaceCommand<FillCircleCommand>())
        new (destination) FillCircleCommand{.Type = FillCircleCommand::Id,
                                            .Padding1 = {},
                                            .PaintKind = kind,
                                            .Circle = recordedCircle,
                                            .Color = color,
                                            .Padding40 = {}};
    AfterDraw(kind, true);
    return m_DuplicateCheck != 0;
}

bool CommandBufferImpl::StrokeCircle(const Circle& circle, const Paint& paint)
{
    PrepareDraw(false);
    StrokeCircleCommand record;
    record.PaintKind = paint.Kind;
    record.Circle = ToRecorded(circle);
    record.StrokeWidth = paint.StrokeWidth;
    record.Color = WithOpacity(paint.PaintColor);
    Append(record);
    AfterDraw(paint.Kind, true);
    return m_DuplicateCheck != 0;
}

bool CommandBufferImpl::FillEllipse(const Rect& bounds, const Paint& paint)
{
    PrepareDraw(false);
    FillEllipseCommand record;
    record.PaintKind = paint.Kind;
    record.Bounds = ToRecorded(bounds);
    record.Color = WithOpacity(paint.PaintColor);
    Append(record);
    AfterDraw(paint.Kind, true);
    return m_DuplicateCheck != 0;
}

bool CommandBufferImpl::StrokeEllipse(const Rect& bounds, const Paint& paint)
{
    PrepareDraw(false);
    StrokeEllipseCommand record;
    record.PaintKind = paint.Kind;
    record.Bounds = ToRecorded(bounds);
    record.StrokeWidth = paint.StrokeWidth;
    record.Color = WithOpacity(paint.PaintColor);
    Append(record);
    AfterDraw(paint.Kind, true);
    return m_DuplicateCheck != 0;
}

int32_t CommandBufferImpl::FillRect(const Rect& rect, const Paint& paint, Shader* shader)
{
    // Forwards with mask image -1 and an all-zero mask color.
    return FillRect(rect, paint, shader, -1, Color{ 0.0f, 0.0f, 0.0f, 0.0f });
}

int32_t CommandBufferImpl::FillRect(const Rect& rect, const Paint& paint, Shader* shader, int32_t maskImage,
                                    const Color& maskValue)
{
    // Each rejection returns 0 before anything is prepared or appended.
    if (!shader) {
        LibraryLogger::LogAssert("Cannot FillRect with a null Shader");
        return 0;
    }
    if (shader->Type() == ShaderType::Filter) {
        LibraryLogger::LogAssert("Cannot FillRect with Shader with type Filter");
        return 0;
    }
    // Space in m_Shaders is reserved before any recording, so an out-of-memory failure leaves the
    // stream untouched.
    if (!m_Shaders.Reserve(1)) {
        LibraryLogger::LogError("Unable to record a shader fill: out of memory!");
        return 0;
    }
    PrepareDraw(false);
    FillRectWithShaderCommand record;
    record.PaintKind = paint.Kind;
    record.Rect = ToRecorded(rect);
    record.Alpha = AlphaByte(paint.PaintColor.Alpha);
    // The record carries the shader only as a pointer value. The AddRef and the m_Shaders entry
    // below are what hold the buffer's reference to it.
    record.ShaderReference = reinterpret_cast<uintptr_t>(shader);
    record.MaskImageId = maskImage;
    // The mask color's bytes are copied raw, for as many bytes as the record's MaskValue field
    // holds.
    std::memcpy(record.MaskValue, &maskValue, sizeof(record.MaskValue));
    record.PaintExtra = paint.Extra;
    Append(record);
    shader->AddRef();
    m_Shaders.PushBack(shader);
    AfterDraw(paint.Kind, false);
    // Non-texture shaders always yield 1, while texture shaders report their own OwnValue. Only a
    // result of 1 clears m_Overwrite.
    const int32_t result =
        shader->Type() == ShaderType::Texture ? static_cast<const ShaderTexture*>(shader)->OwnValue() : 1;
    if (result == 1)
        m_Overwrite = 0;
    return result;
}

int32_t CommandBufferImpl::FillRect(const Rect& rect, const Paint& paint, Shader* shader, Vec2 patternA,
                                    const Rect& patternRect, Vec2 patternB, Vec2 patternC, int32_t patternOption)
{
    // Forwards with mask image -1, an all-zero mask color, and the pattern values unchanged.
    return FillRect(rect, paint, shader, patternA, patternRect, patternB, patternC, -1, Color{ 0.0f, 0.0f, 0.0f, 0.0f },
                    patternOption);
}

int32_t CommandBufferImpl::FillRect(const Rect& rect, const Paint& paint, Shader* shader, Vec2 patternA,
                                    const Rect& patternRect, Vec2 patternB, Vec2 patternC, int32_t maskImage,
                                    const Color& maskValue, int32_t patternOption)
{
    if (!shader) {
        LibraryLogger::LogAssert("Cannot FillRect with a null Shader");
        return 0;
    }
    if (shader->Type() == ShaderType::Filter) {
        LibraryLogger::LogAssert("Cannot FillRect with Shader with type Filter");
        return 0;
    }
    if (!m_Shaders.Reserve(1)) {
        LibraryLogger::LogError("Unable to record a shader fill: out of memory!");
        return 0;
    }
    PrepareDraw(false);
    FillRectWithRepeatedShaderCommand record;
    record.PaintKind = paint.Kind;
    record.Rect = ToRecorded(rect);
    record.Alpha = AlphaByte(paint.PaintColor.Alpha);
    record.ShaderReference = reinterpret_cast<uintptr_t>(shader);
    record.MaskImageId = maskImage;
    std::memcpy(record.MaskValue, &maskValue, sizeof(record.MaskValue));
    record.PaintExtra = paint.Extra;
    // Pattern values and the pattern rectangle are recorded exactly as given, with no clamping.
    record.PatternValueA = RecordedFloat2{ patternA.X, patternA.Y };
    record.PatternRect = ToRecorded(patternRect);
    record.PatternValueB = RecordedFloat2{ patternB.X, patternB.Y };
    record.PatternValueC = RecordedFloat2{ patternC.X, patternC.Y };
    record.PatternOption = patternOption;
    Append(record);
    shader->AddRef();
    m_Shaders.PushBack(shader);
    AfterDraw(paint.Kind, false);
    const int32_t result =
        shader->Type() == ShaderType::Texture ? static_cast<const ShaderTexture*>(shader)->OwnValue() : 1;
    if (result == 1)
        m_Overwrite = 0;
    return result;
}

void CommandBufferImpl::ApplyBlurEffect(float blur)
{
    // A target image of -1 means there is no surface, so the effect is refused with an assert log.
    if (m_TargetImage == -1) {
        LibraryLogger::LogAssert("Effects are only supported on surfaces!");
        return;
    }
    // This path records the transform but does not call PrepareDraw. It counts the draw itself and
    // clears m_DuplicateCheck, so the buffer then fails IsDuplicateOf.
    RecordTransformIfChanged();
    ApplyBlurEffectCommand record;
    record.Blur = blur;
    Append(record);
    ++m_DrawCount;
    m_SimpleSublayer = 0;
    m_DuplicateCheck = 0;
}

void CommandBufferImpl::ApplyBlurEffectInRect(float blur, const Rect& rect)
{
    if (m_TargetImage == -1) {
        LibraryLogger::LogAssert("Effects are only supported on surfaces!");
        return;
    }
    RecordTransformIfChanged();
    ApplyBlurEffectInRectCommand record;
    record.Blur = blur;
    record.Rect = ToRecorded(rect);
    Append(record);
    ++m_DrawCount;
    m_SimpleSublayer = 0;
    m_DuplicateCheck = 0;
}

void CommandBufferImpl::PushMarker(const char* name)
{
    // The slot is raw storage, so the string is constructed in place before Assign is called.
    LibraryString* slot = m_MarkerNames.EmplaceBackSlot();
    if (!slot) {
        LibraryLogger::LogError("Unable to record a marker: out of memory!");
        return;
    }
    new (slot) LibraryString();
    // A failed Assign is only logged. The marker command is still appended, so this PushMarker
    // still gets its record.
    if (!slot->Assign(name ? name : "")) {
        LibraryLogger::LogError("Unable to record a marker: out of memory!");
    }
    PushMarkerCommand record;
    // The index refers to the name slot added just above.
    record.MarkerIndex = m_MarkerNames.Size() - 1;
    Append(record);
}

void CommandBufferImpl::PopMarker()
{
    Append(PopMarkerCommand{});
}

} // namespace mirzel
