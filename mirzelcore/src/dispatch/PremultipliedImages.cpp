/*
 * Gives a simple layer a premultiplied copy of a user image. PremultiplyUserImageForSimpleLayer
 * first looks the image id up in the routing's cache. On a miss it allocates an atlas region in
 * the blur scratch and draws the image's content into it, with a blend that stores colour times
 * alpha. It then caches the copy and redirects the caller's texture and source rectangle to it.
 * The copy is drawn in a pushed state after flushing the pending draw, so the surrounding target's
 * deferred work is submitted before the switch and its state is restored afterwards.
 */
#include "dispatch/PremultipliedImages.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "backend/StateHandler.h"
#include "dispatch/SublayerRouting.h"
#include "execution/BlurPass.h"
#include "execution/ExecutorImages.h"
#include "execution/TextureSampling.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "resources/ScratchTextureManager.h"

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t CopyFrameBit = 0x10;
constexpr uint32_t PixelTextureSlots = 5;
// Blend factors: zero, one, source alpha.
constexpr uint32_t FactorZero = 1;
constexpr uint32_t FactorOne = 2;
constexpr uint32_t FactorSourceAlpha = 5;

// Shifts the origin by the region's origin and keeps the size and Z; source (10,5) 20x20 in a
// region at (64,128) becomes (74,133) 20x20.
Rect Moved(const Rect& source, const Rect& region)
{
    return Rect{source.X + region.X, source.Y + region.Y, source.Z, source.Width, source.Height};
}

// The image's content rectangle written into the region as (c × a, a),
// whatever the region held before.
void DrawPremultiplied(ExecutorTarget& target, const TextureRecord& image, const ScratchRegion& region)
{
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const ExecutorImages* images = target.Images;
    bool resend = false;
    // Uses the shared resend flag when the images provide one, else a local flag.
    bool* resendFlag = images && images->ResendRenderTarget ? images->ResendRenderTarget : &resend;
    BindRenderTargetById(context, region.Target, *resendFlag);
    const float width = float(region.Target.Texture.Width);
    const float height = float(region.Target.Texture.Height);
    // The viewport covers the whole scratch texture, while the scissor limits the writes to this
    // region so that neighbouring atlas entries stay untouched.
    state.SetViewport(0.0f, 0.0f, width, height);
    const float scissor[4] = {float(region.X), float(region.Y), float(region.Width), float(region.Height)};
    state.SetScissor(scissor, ScissorEnabled);
    if (images && images->Pipelines) {
        PipelineStateDesc pipeline = images->Pipelines->Get(TexturedQuadPipeline);
        // With the factors above, colour becomes source colour times source alpha and alpha stays
        // the source alpha. The zero destination factors discard whatever the region held.
        pipeline.BlendEnable = 1;
        pipeline.SrcColorBlend = FactorSourceAlpha;
        pipeline.DestColorBlend = FactorZero;
        pipeline.ColorBlendOp = 1;
        pipeline.SrcAlphaBlend = FactorOne;
        pipeline.DestAlphaBlend = FactorZero;
        pipeline.AlphaBlendOp = 1;
        pipeline.ColorWriteMask = 15;
        pipeline.RenderTargetFormat = uint32_t(region.Target.Texture.Format);
        SetPipeline(context, pipeline, images->DefaultSamplerId);
    }
    Matrix4 pixels;
    // Scales x by 1/width and y by 1/height, so destinations given in pixels are mapped across the
    // texture; on a 1024-wide texture, x 512 becomes 0.5.
    pixels.M[0] = 1.0f / width;
    pixels.M[5] = 1.0f / height;
    state.SetTransform(pixels);
    target.TransformChanged = 1;
    const TextureDesc& desc = image.Desc;
    // A zero dimension is replaced by 1 so the division below stays finite. Content 300 in a 512
    // texture gives a u extent of about 0.586.
    const float textureWidth = float(desc.Width ? desc.Width : 1);
    const float textureHeight = float(desc.Height ? desc.Height : 1);
    const Rect content{0.0f, 0.0f, 0.0f, float(desc.ContentWidth) / textureWidth,
                       float(desc.ContentHeight) / textureHeight};
    const Rect destination{float(region.X), float(region.Y), 0.0f, float(region.Width), float(region.Height)};
    const float opaque[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CopyTextureRect(target, image, content, destination, opaque);
    // Unbinds all five pixel texture slots so the image is not left bound after the copy.
    for (uint32_t slot = 0; slot < PixelTextureSlots; ++slot)
        state.SetTexture(slot, InvalidBackendId);
}

} // namespace

bool PremultiplyUserImageForSimpleLayer(ExecutorTarget& target, const SublayerRouting& routing, int32_t imageId,
                                        int32_t /*paintKind*/, TextureRecord& texture, Rect* source)
{
    if (routing.PremultipliedImages) {
        for (const PremultipliedImage& cached : *routing.PremultipliedImages) {
            // On a cache hit no drawing is done; the cached copy and the moved source are
            // returned.
            if (cached.ImageId == imageId) {
                texture = cached.Copy;
                if (source)
                    *source = Moved(*source, cached.Region);
                return true;
            }
        }
    }
    const TextureDesc& desc = texture.Desc;
    // A multisampled image is reported but still copied.
    if (desc.SampleCount != 1)
        LibraryLogger::LogAssert("Unsupported user image with multiple samples per pixel!");
    ScratchRegion region{};
    bool placed = false;
    // The request is sized to the image's content, with one mip level and as a premultiplied
    // render target. It is only made when a scratch manager exists and both content dimensions are
    // nonzero; otherwise placed stays false.
    if (routing.Blur.Scratch && desc.ContentWidth != 0 && desc.ContentHeight != 0) {
        TextureDesc request{};
        request.Width = desc.ContentWidth;
        request.Height = desc.ContentHeight;
        request.MipLevels = 1;
        request.SampleCount = desc.SampleCount;
        request.Flags = TextureFlagPremultiplied;
        request.RenderTarget = 1;
        request.Format = routing.ScratchFormat;
        placed = routing.Blur.Scratch->AllocateAtlasRegion(request, routing.Blur.SceneKey, target.Context.Resources(),
                                                           nullptr, 0, routing.ScratchFlags | CopyFrameBit, region);
    }
    if (!placed) {
        LibraryLogger::LogAssert("Unable to allocate scratch texture for premultiplying image used in simple layer!");
        return false;
    }
    StateHandler& state = target.Context.State();
    // What was deferred belongs to the target below.
    FlushPendingDraw(target.Context, target.Pending);
    if (!state.PushState())
        return false;
    if (DrawState* top = state.Top())
        top->PendingClear = ClearRequest{};
    // The copy is useless to a draw that cannot be moved into it.
    if (!source) {
        LibraryLogger::LogAssert("Undefined source rect when trying to premultiply user image for simple layer!");
        state.PopState();
        return false;
    }
    DrawPremultiplied(target, texture, region);
    // The copy's own draw is submitted before popping, while the scratch target is still bound.
    FlushPendingDraw(target.Context, target.Pending);
    state.PopState();
    // The pixel transform set for the copy is stale now, so the next draw sends its transform
    // again.
    target.TransformChanged = 1;

    PremultipliedImage copy;
    copy.ImageId = imageId;
    copy.Copy.Render = region.Target;
    copy.Copy.Desc = region.Target.Texture;
    // A resolve texture is sampled when the region's target has one, else its colour texture.
    copy.Copy.TextureId = region.Target.ResolveId != InvalidBackendId ? region.Target.ResolveId
                                                                      : region.Target.ColorId;
    copy.Region = Rect{float(region.X), float(region.Y), 0.0f, float(region.Width), float(region.Height)};
    // A failed push is logged, but the copy is still used for this call; a later call with the
    // same id draws it again.
    if (routing.PremultipliedImages && !routing.PremultipliedImages->PushBack(copy))
        LibraryLogger::LogAllocationFailure();
    texture = copy.Copy;
    *source = Moved(*source, copy.Region);
    return true;
}

} // namespace mirzel
