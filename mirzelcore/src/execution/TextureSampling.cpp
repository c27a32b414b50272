/*
 * Helpers that image draws use to look up textures, resolve multisampled render targets before
 * sampling, pick samplers, turn pixel rectangles into texture coordinates and lay out repeated
 * textures. Lookups and resolves go through the ExecutorImages callbacks and lists, and do nothing
 * when those are absent. PrepareTextureSampling builds a RepeatedTexture from a tiling
 * description, and PrepareRepeatedTexture appends the quads and settles the address modes. The
 * resulting SamplingRequest then picks the sampler bound in slot 0.
 */
#include "execution/TextureSampling.h"

#include "backend/BackendCommandContext.h"
#include "execution/DrawMath.h"
#include "execution/ExecutorImages.h"
#include "execution/RepeatedPattern.h"
#include "logging/LibraryLogger.h"
#include "math/ChannelColor.h"
#include "resources/LibrarySamplers.h"

#include <algorithm>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t PointClampSampler = 8;  // filter 0, clamp, clamp
constexpr uint32_t SmoothClampSampler = 0; // filter 2, clamp, clamp
constexpr int32_t Wrap = 0;
constexpr int32_t Clamp = 2;

// Appends one quad with CBIndices 0 and its edge flags cut to the low four bits. If the flag push
// fails, the quad is removed again so that Rects and EdgeFlags stay the same length; on either
// failure the result is the negation of what LogAllocationFailure returns.
bool AppendItem(FrameGeometry& lists, const Rect& place, const float uv[4], uint32_t edgeFlags)
{
    const TexturedQuad item{place.X, place.Y, place.Z, place.Width, place.Height, uv[0], uv[1], uv[2], uv[3], 1.0f, 0u};
    if (!lists.Rects.PushBack(item))
        return !LibraryLogger::LogAllocationFailure();
    if (!lists.EdgeFlags.PushBack(edgeFlags & 15u)) {
        lists.Rects.Resize(lists.Rects.Size() - 1);
        return !LibraryLogger::LogAllocationFailure();
    }
    return true;
}

} // namespace

uint32_t ContentOriginX(const TextureDesc& desc)
{
    uint32_t x;
    // Bytes 0 to 3 of Reserved read as a word; memcpy avoids an unaligned or type-punned read.
    std::memcpy(&x, desc.Reserved, sizeof(x));
    return x;
}

uint32_t ContentOriginY(const TextureDesc& desc)
{
    uint32_t y;
    // Bytes 4 to 7 of Reserved, read the same way.
    std::memcpy(&y, desc.Reserved + 4, sizeof(y));
    return y;
}

Rect TextureRectToUV(const Rect& pixels, const TextureRecord& texture)
{
    // With a content origin of (32, 0), pixel x 10 becomes 42 before the width-and-height overload
    // turns it into a coordinate.
    Rect moved = pixels;
    moved.X += float(ContentOriginX(texture.Desc));
    moved.Y += float(ContentOriginY(texture.Desc));
    return TextureRectToUV(moved, texture.Desc.Width, texture.Desc.Height);
}

bool FindExecutorImage(const ExecutorTarget& target, int32_t imageId, TextureRecord& out)
{
    const ExecutorImages* images = target.Images;
    // False when there is no ExecutorImages, no FindImage callback, or the callback does not find
    // the image.
    return images && images->FindImage && images->FindImage(images->User, imageId, out);
}

void UseImageAsTexture(ExecutorTarget& target, int32_t imageId, const TextureRecord& texture)
{
    const ExecutorImages* images = target.Images;
    // Only a target that TakeDrawnRenderTarget reports as drawn this frame is resolved, and only
    // when it is multisampled and the back end wants explicit resolves.
    if (target.Context.DeferredResolve() || !images || !images->TakeDrawnRenderTarget)
        return;
    if (!images->TakeDrawnRenderTarget(images->User, imageId))
        return;
    if (texture.Desc.SampleCount > 1 && images->ExplicitResolve)
        target.Context.ResolveRenderTarget(texture.Render);
}

void ResolveIfMultisampled(ExecutorTarget& target, const TextureRecord& texture)
{
    const ExecutorImages* images = target.Images;
    if (target.Context.DeferredResolve() || !images || !images->Resolved || !images->ExplicitResolve)
        return;
    if (texture.TextureId == InvalidBackendId || texture.Desc.SampleCount <= 1)
        return;
    ResolvedTextureList& resolved = *images->Resolved;
    // The Resolved list holds one entry per texture id, so a second call does nothing until
    // ForgetResolvedTexture removes the id. The id is recorded only when the resolve succeeds; a
    // failed push is logged and the texture may be resolved again.
    if (std::find(resolved.begin(), resolved.end(), texture.TextureId) != resolved.end())
        return;
    if (target.Context.ResolveRenderTarget(texture.Render) && !resolved.PushBack(texture.TextureId))
        LibraryLogger::LogAllocationFailure();
}

void ForgetResolvedTexture(ExecutorTarget& target, const TextureRecord& texture)
{
    const ExecutorImages* images = target.Images;
    if (target.Context.DeferredResolve() || !images || !images->Resolved)
        return;
    ResolvedTextureList& resolved = *images->Resolved;
    // The list is compacted in place, keeping its order and dropping every copy of the id, then
    // the tail is popped; an id not in the list changes nothing.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < resolved.Size(); ++i) {
        if (resolved[i] != texture.TextureId)
            resolved[kept++] = resolved[i];
    }
    while (resolved.Size() > kept)
        resolved.PopBack();
}

uint32_t ImageBlockValue(const ExecutorTarget& target, const TextureRecord& texture)
{
    if (!target.LinearColorTarget)
        return 0;
    return TextureNeedsLinearization(texture.Desc.Flags, texture.Desc.Format) ? 3 : 1;
}

uint32_t SamplerOf(const ExecutorTarget& target, const SamplingRequest& request)
{
    const ExecutorImages* images = target.Images;
    if (!images || !images->Samplers)
        return InvalidBackendId;
    return uint32_t(GetSampler(*images->Samplers, request));
}

uint32_t ImageSampler(const ExecutorTarget& target, bool smooth, const TextureRecord& texture)
{
    const ExecutorImages* images = target.Images;
    if (!images || !images->Samplers)
        return InvalidBackendId;
    // Point sampling when smooth sampling is not asked for or the image has the nearest-only flag.
    const bool point = !smooth || (texture.Desc.Flags & TextureFlagNearestOnly);
    return images->Samplers->Id(point ? PointClampSampler : SmoothClampSampler);
}

bool PrepareRepeatedTexture(FrameGeometry& lists, const RepeatedTexture& input, SamplingRequest& sampling)
{
    const Rect& d = input.Destination;
    // Here the sampler does the repeating. A clamped axis cuts the place to one tile, and uv runs
    // from the offset in texture units to the number of tiles that cover the place. E.g. a place
    // 300 wide with a texture 100 wide at scale 1 gives uv[2] = 3, so that axis wraps; an axis
    // that fits in one tile from its offset clamps.
    if (input.WholeTexture) {
        float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        Rect place = d;
        if (input.RepeatFlag) {
            const float tileWidth = input.TextureWidth * input.TileScaleX;
            const float tileHeight = input.TextureHeight * input.TileScaleY;
            if (sampling.AddressU == Clamp)
                place.Width = std::min(place.Width, tileWidth);
            if (sampling.AddressV == Clamp)
                place.Height = std::min(place.Height, tileHeight);
            // The partial-source check is only reported; the draw still samples the whole texture.
            if (input.CheckPartial &&
                (input.Source.Width != input.TextureWidth || input.Source.Height != input.TextureHeight))
                LibraryLogger::LogAssert("Cannot repeat only part of the texture using just sampling mode!");
            uv[0] = input.HasOffset ? input.OffsetX / input.TextureWidth : 0.0f;
            uv[1] = input.HasOffset ? input.OffsetY / input.TextureHeight : 0.0f;
            uv[2] = place.Width / tileWidth;
            uv[3] = place.Height / tileHeight;
            sampling.AddressU = uv[2] + uv[0] > 1.0f ? Wrap : Clamp;
            sampling.AddressV = uv[3] + uv[1] > 1.0f ? Wrap : Clamp;
        }
        return AppendItem(lists, place, uv, input.EdgeFlags);
    }
    // Part of a texture cannot repeat through the sampler, so DrawRepeatedPattern covers the
    // destination with tiles that are sampled clamped.
    if (input.RepeatFlag) {
        PatternRequest pattern;
        pattern.EdgeMask = input.EdgeFlags;
        pattern.AddressU = sampling.AddressU;
        pattern.AddressV = sampling.AddressV;
        pattern.Destination = d;
        pattern.HasSource = true;
        pattern.Source = input.Source;
        pattern.HasOrigin = input.HasOffset;
        pattern.OriginX = input.OffsetX;
        pattern.OriginY = input.OffsetY;
        pattern.TextureWidth = input.TextureWidth;
        pattern.TextureHeight = input.TextureHeight;
        pattern.ScaleX = input.TileScaleX;
        pattern.ScaleY = input.TileScaleY;
        sampling.AddressU = Clamp;
        sampling.AddressV = Clamp;
        return DrawRepeatedPattern(lists, pattern);
    }
    // Without repetition the destination gets the full 0 to 1 range, sampled clamped.
    sampling.AddressU = Clamp;
    sampling.AddressV = Clamp;
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    return AppendItem(lists, d, uv, input.EdgeFlags);
}

bool PrepareTextureSampling(ExecutorTarget& target, const TextureRecord& texture, const Rect& source,
                            const TilingDescription& tiling, int32_t sampling, const Rect& destination)
{
    const TextureDesc& desc = texture.Desc;
    // whole means the content starts at 0,0 and fills the texture; wholeAndFull also needs the
    // source to have the texture's full size, and only then can the sampler repeat it.
    const bool whole = ContentOriginX(desc) == 0 && ContentOriginY(desc) == 0 && desc.Width == desc.ContentWidth &&
                       desc.Height == desc.ContentHeight;
    const bool wholeAndFull = whole && source.Width == float(desc.Width) && source.Height == float(desc.Height);
    SamplingRequest request;
    // Filtering only when sampling is 0 and the image allows more than nearest sampling; both axes
    // start at Wrap and PrepareRepeatedTexture narrows them.
    request.FilterFlag = (sampling == 0 && !(desc.Flags & TextureFlagNearestOnly)) ? 1 : 0;
    request.AddressU = Wrap;
    request.AddressV = Wrap;

    RepeatedTexture input;
    input.EdgeFlags = tiling.EdgeFlags;
    input.Destination = destination;
    input.WholeTexture = wholeAndFull;
    input.CheckPartial = true;
    input.Source = source;
    input.Source.X += float(ContentOriginX(desc));
    input.Source.Y += float(ContentOriginY(desc));
    input.HasOffset = true;
    // The origin is in image pixels like the source: both move into the atlas.
    input.OffsetX = tiling.OffsetX + float(ContentOriginX(desc));
    input.OffsetY = tiling.OffsetY + float(ContentOriginY(desc));
    input.TextureWidth = float(desc.Width);
    input.TextureHeight = float(desc.Height);
    input.TileScaleX = tiling.ScaleX;
    input.TileScaleY = tiling.ScaleY;
    // Always 1 here, so every call goes through one of the repeating paths.
    input.RepeatFlag = 1;
    const bool prepared = PrepareRepeatedTexture(target.Lists, input, request);
    // The sampler is bound even when preparing failed; without the library's samplers the id is
    // InvalidBackendId.
    target.Context.State().SetSampler(0, SamplerOf(target, request));
    return prepared;
}

} // namespace mirzel
