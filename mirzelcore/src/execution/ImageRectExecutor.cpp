/*
 * Copies a region of the current layer's render target into an image that has a render target of
 * its own. ExecuteDrawImageRect looks up the image and turns the layer region into UVs and a
 * placement rectangle. It then draws whatever is pending, pushes a state and has UseImageSpace set
 * the pipeline, bind the image as target with its clear, and set a pixel-space transform, scissor,
 * viewport and the layer's resolved texture. One textured quad is submitted at once, then the
 * state is popped. The two recorded forms forward with either a source and destination or a
 * position.
 */
#include "execution/ImageRectExecutor.h"

#include "backend/BackendCommandContext.h"
#include "backend/BlendRows.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "execution/DrawMath.h"
#include "execution/DrawRun.h"
#include "execution/ExecutorImages.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Row handed to ApplyBlendRow for the copy's textured-quad pipeline.
constexpr uint32_t PremultipliedBlendRow = 3;

// The image's pixel space, whole image as viewport, scissor and bounds, the
// textured-quad pipeline for the layer's format, the image as target with
// its clear.
void UseImageSpace(ExecutorTarget& target, const RenderTextureDesc& image, const RenderTextureDesc& layerTarget,
                   const RecordedColor& color)
{
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const ExecutorImages* images = target.Images;
    // Without images or a pipeline table the current pipeline is left as it is.
    if (images && images->Pipelines) {
        PipelineStateDesc desc = images->Pipelines->Get(TexturedQuadPipeline);
        ApplyBlendRow(desc, PremultipliedBlendRow);
        // The pipeline takes the layer target's format.
        desc.RenderTargetFormat = uint32_t(layerTarget.Texture.Format);
        SetPipeline(context, desc, images->DefaultSamplerId);
    }
    // The target first: binding one resets the viewport and scissor.
    ClearRequest clear{};
    clear.ClearColor = 1;
    clear.Color[0] = color.Red;
    clear.Color[1] = color.Green;
    clear.Color[2] = color.Blue;
    clear.Color[3] = color.Alpha;
    bool resend = false;
    // Without the context's re-send switch a local one is passed, so the call always has a flag to
    // use.
    SetRenderTarget(context, image, clear, images && images->ResendRenderTarget ? *images->ResendRenderTarget : resend);
    const float width = float(image.Texture.Width);
    const float height = float(image.Texture.Height);
    Matrix4 transform{};
    // Scales pixels to 0..1: for a 256 by 128 image, x 256 and y 128 both map to 1.
    transform.M[0] = 1.0f / width;
    transform.M[5] = 1.0f / height;
    transform.M[10] = 1.0f;
    transform.M[15] = 1.0f;
    state.SetTransform(transform);
    // So the next vertex-stage block carries this transform.
    target.TransformChanged = 1;
    // Laid out as a Rect: X, Y, Z, width, height.
    const float bounds[5] = {0.0f, 0.0f, 0.0f, width, height};
    state.SetScissorBounds(bounds);
    const float whole[4] = {0.0f, 0.0f, width, height};
    state.SetScissor(whole, 0);
    state.SetViewport(0.0f, 0.0f, width, height);
    // The layer's resolved texture is what slot 0 samples for the copy.
    state.SetTexture(0, layerTarget.ResolveId);
}

} // namespace

void ExecuteDrawImageRect(ExecutorTarget& target, int32_t imageId, const RecordedColor& clearColor,
                          const ImageRectLayer& layer, const RecordedPoint* position, uint32_t flags,
                          const RecordedRect* source, const RecordedRect* destination)
{
    const ExecutorImages* images = target.Images;
    RenderTextureDesc image{};
    // No render target for the image: nothing is drawn and nothing is logged.
    if (!images || !images->FindRenderTargetImage || !images->FindRenderTargetImage(images->User, imageId, image))
        return;
    if (!layer.Target)
        return;
    const Rect& b = layer.Bounds;
    // The whole layer by default; with a source, its offset from the bounds' origin is added.
    // Bounds X 100, TextureX 20 and source X 130 give texture x 50.
    Rect area{layer.TextureX, layer.TextureY, b.Z, b.Width, b.Height};
    if (source)
        area = Rect{layer.TextureX + source->X - b.X, layer.TextureY + source->Y - b.Y, source->Z, source->Width,
                    source->Height};
    const Rect uv = TextureRectToUV(area, layer.Target->Texture.Width, layer.Target->Texture.Height);
    Rect place = b;
    // A destination wins over a position; a position offsets the bounds' origin and keeps the
    // layer's size, so position X 10 with bounds X 100 gives 110.
    if (destination)
        place = Rect{destination->X, destination->Y, destination->Z, destination->Width, destination->Height};
    else if (position)
        place = Rect{position->X + b.X, position->Y + b.Y, position->Z, b.Width, b.Height};

    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    // Deferred items belong to the state and target they were made in.
    FlushPendingDraw(context, target.Pending);
    state.MergeParentStates();
    ApplyPendingClear(context);
    // A failed push returns before anything is bound or drawn.
    if (!state.PushState())
        return;
    UseImageSpace(target, image, *layer.Target, clearColor);
    {
        const DrawState* top = state.Top();
        DrawRun run(target, false);
        const float noClamp[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        uint32_t indices = 0;
        // The header is the no-clamp row and the block value is 1 for a linear colour target; the
        // entry's draw callback draws nothing and returns false.
        const bool ready = top && run.Begin(noClamp, sizeof(noClamp), target.LinearColorTarget ? 1u : 0u) &&
                           run.Entry(white, 0.0f, PS_Image, indices, [](uint32_t, uint32_t) { return false; });
        // Index of the quad about to be pushed, the record's first item.
        const uint32_t item = target.Lists.Rects.Size();
        if (ready && target.Lists.Rects.PushBack(TexturedQuad{place.X, place.Y, place.Z, place.Width, place.Height,
                                                              uv.X, uv.Y, uv.Width, uv.Height, 1.0f, indices})) {
            const ScissorScope scope(state, flags != 0);
            DrawCallRecord record;
            // Flags 0 take anti-aliased rect geometry, others plain rect geometry; the scissor
            // scope's switch is flags != 0.
            const bool reserved = flags == 0 ? target.Geometry.AllocateAARects(1, record, context.Resources())
                                             : target.Geometry.AllocateRectGeometry(1, record, context.Resources());
            if (!reserved)
                LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
            else
                run.Submit(
                    record,
                    MakeGeometryDrawRecord(item, top->ClipScale[0], top->ClipScale[1], images->FlipsTextureY ? 1 : 0),
                    true);
        }
    }
    state.PopState();
    // Set again because the popped state's transform is no longer the image-space one.
    target.TransformChanged = 1;
}

void ExecuteDrawImageRect(ExecutorTarget& target, const DrawImageRectCommand& command, const ImageRectLayer& layer)
{
    // Source and destination come from the command; there is no position.
    ExecuteDrawImageRect(target, command.ImageId, command.ColorValue, layer, nullptr, command.Flags, &command.Source,
                         &command.Destination);
}

void ExecuteDrawImageAt(ExecutorTarget& target, const DrawImageAtCommand& command, const ImageRectLayer& layer)
{
    // Placed at the command's position with the whole layer; there is no source or destination.
    ExecuteDrawImageRect(target, command.ImageId, command.ColorValue, layer, &command.Position, command.Flags, nullptr,
                         nullptr);
}

} // namespace mirzel
