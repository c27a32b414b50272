#include "scene/InternalLayerPaint.h"

#include "backend/PaintKinds.h"
#include "batching/LayerRecord.h"
#include "math/Rect.h"
#include "path/PathImpl.h"
#include "path/SharedPathData.h"
#include "scene/InternalLayerBuilder.h"

#include <mirzel/Path.h>
#include <mirzel/Shader.h>
#include <mirzel/ShaderManager.h>

namespace mirzel {

namespace {


InternalLayerPaint& Paint(void* context)
{
    return *static_cast<InternalLayerPaint*>(context);
}

LayerRecord& Layer(InternalLayerPaint& paint)
{
    return paint.Builder->Layers()[paint.Layer];
}

// The path's geometry as the layer's own (one reference), the walk's
// reference released.
SharedPathData* TakePath(Path* path, const Matrix4& matrix)
{
    path->Transform(matrix);
    SharedPathData* data = static_cast<PathImpl*>(path)->AcquireData();
    path->Release();
    return data;
}

void FillPath(void* context, Path* path, const Matrix4& matrix, const ChannelColor& color)
{
    InternalLayerPaint& paint = Paint(context);
    if (!path)
        return;
    if (SharedPathData* data = TakePath(path, matrix))
        paint.Builder->FileFill(Layer(paint), data, color);
}

void FillClip(void* context, const Matrix4&, const ChannelColor& color)
{
    InternalLayerPaint& paint = Paint(context);
    paint.Builder->FileRectFill(Layer(paint), paint.ClipBounds, color);
}

void PushClip(void* context, Path* path, const Matrix4& matrix)
{
    InternalLayerPaint& paint = Paint(context);
    if (!path)
        return;
    SharedPathData* data = TakePath(path, matrix);
    if (!data)
        return;
    paint.ClipBounds = IntersectRect(paint.ClipBounds, data->GetBounds());
    paint.ClipsFiled = paint.Builder->FileClip(Layer(paint), data) || paint.ClipsFiled;
}

void ResetClips(void* context)
{
    InternalLayerPaint& paint = Paint(context);
    paint.ClipBounds = paint.Cell;
    if (!paint.ClipsFiled)
        return;
    paint.Builder->FileResetClip(Layer(paint));
    paint.ClipsFiled = false;
}

GradientDescription Description(const ChannelColor* colors, const float* offsets, uint32_t count, uint32_t extend)
{
    GradientDescription desc;
    desc.Colors = colors ? colors[0].Channels : nullptr;
    desc.Offsets = offsets;
    desc.StopCount = int32_t(count);
    // The walk's extend values are the gradients' own: 1 repeat, 2 mirror.
    desc.RenderFlagMode = extend;
    return desc;
}

void FillLinear(void* context, const Vec2* points, const ChannelColor* colors, const float* offsets, uint32_t count,
                uint32_t extend, const Matrix4&)
{
    InternalLayerPaint& paint = Paint(context);
    ShaderManager* shaders = paint.Builder->Shaders();
    paint.Builder->FileShaderFill(
        Layer(paint), paint.ClipBounds,
        shaders ? shaders->CreateLinearGradient(points, Description(colors, offsets, count, extend)) : nullptr);
}

// The sweep's angles grow the way the conic gradient's do (from the x axis
// towards y, y down), and the conic gradient measures in [0, 2 pi) from the
// x axis as the walk's angles are given: no rotation.
void FillSweep(void* context, Vec2 center, float smallerAngle, float largerAngle, const ChannelColor* colors,
               const float* offsets, uint32_t count, uint32_t extend, const Matrix4&)
{
    InternalLayerPaint& paint = Paint(context);
    ShaderManager* shaders = paint.Builder->Shaders();
    paint.Builder->FileShaderFill(Layer(paint), paint.ClipBounds,
                                  shaders ? shaders->CreateConicGradient(center, 0.0f, smallerAngle, largerAngle,
                                                                         Description(colors, offsets, count, extend))
                                          : nullptr);
}

// Offset 0 of the walk's stops lies on the end circle: it is the two-point
// gradient's first circle.
void FillRadial(void* context, Vec2 endCenter, Vec2 startCenter, float endRadius, float startRadius,
                const ChannelColor* colors, const float* offsets, uint32_t count, uint32_t extend, const Matrix4&)
{
    InternalLayerPaint& paint = Paint(context);
    ShaderManager* shaders = paint.Builder->Shaders();
    paint.Builder->FileShaderFill(Layer(paint), paint.ClipBounds,
                                  shaders
                                      ? shaders->CreateTwoPointGradient(endCenter, endRadius, startCenter, startRadius,
                                                                        Description(colors, offsets, count, extend))
                                      : nullptr);
}

void PushLayer(void* context)
{
    InternalLayerPaint& paint = Paint(context);
    const uint32_t group = paint.OpenGroups < InternalLayerPaint::MaxGroups && paint.InlineGroups == 0
                               ? paint.Builder->PushGroup(paint.Layer, paint.Cell)
                               : UINT32_MAX;
    if (group == UINT32_MAX) {
        // Out of memory (logged): drawn into the layer it would have been
        // composited into.
        ++paint.InlineGroups;
        return;
    }
    paint.Parents[paint.OpenGroups++] = {paint.Layer, paint.ClipBounds, paint.ClipsFiled};
    paint.Layer = group;
    // The parent's clips stay on the parent: they clip the group's draw.
    paint.ClipsFiled = false;
}

// Back to the parent; false when no group was opened.
bool CloseGroup(InternalLayerPaint& paint, uint32_t& group)
{
    if (paint.InlineGroups != 0) {
        --paint.InlineGroups;
        return false;
    }
    if (paint.OpenGroups == 0)
        return false;
    const InternalLayerPaint::Group& parent = paint.Parents[--paint.OpenGroups];
    group = paint.Layer;
    paint.Layer = parent.Layer;
    paint.ClipBounds = parent.ClipBounds;
    paint.ClipsFiled = parent.ClipsFiled;
    return true;
}

// Composite operators are blend rows, and paint kinds name blend rows.
void PopComposite(void* context, uint32_t compositeOperator)
{
    InternalLayerPaint& paint = Paint(context);
    uint32_t group = 0;
    if (CloseGroup(paint, group))
        paint.Builder->FileGroup(paint.Layer, group, int32_t(compositeOperator), nullptr);
}

void PopBlend(void* context, uint32_t blendMode)
{
    InternalLayerPaint& paint = Paint(context);
    uint32_t group = 0;
    if (!CloseGroup(paint, group))
        return;
    ShaderManager* shaders = paint.Builder->Shaders();
    Shader* shader = shaders ? shaders->CreateBlendModeShader(blendMode) : nullptr;
    if (shader)
        paint.Builder->FileGroup(paint.Layer, group, PaintKindSourceOver, shader);
    else
        paint.Builder->ReportNoPaintObject();
}

const ColorPaintSink LayerSink = {FillPath,  FillClip,   PushClip,  ResetClips,   FillLinear,
                                  FillSweep, FillRadial, PushLayer, PopComposite, PopBlend};

} // namespace

const ColorPaintSink& InternalLayerPaint::Sink()
{
    return LayerSink;
}

void InternalLayerPaint::Finish()
{
    // A walk that failed inside a group leaves it undrawn.
    InlineGroups = 0;
    while (OpenGroups != 0) {
        uint32_t group = 0;
        CloseGroup(*this, group);
    }
    if (ClipsFiled)
        Builder->FileResetClip(Builder->Layers()[Layer]);
    ClipsFiled = false;
}

} // namespace mirzel
