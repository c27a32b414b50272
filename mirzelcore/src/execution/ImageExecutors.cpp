/*
 * Draws runs of plain and repeated images as one textured quad per image. Each executor first
 * collects the run's commands whose images exist into the thread's scratch arena, which is rewound
 * on every return. It then binds the first image's texture and sampler for the whole run and hands
 * RunImageItems its own callbacks: geometry reservation, entry filling with the pixel shader, item
 * building and edge flags. Plain images put paint and alpha in the entry and reuse it for
 * neighbours that would fill it alike. Repeated images put the source UV rectangle in the entry
 * and tile coordinates and alpha in the item.
 */
#include "execution/ImageExecutors.h"

#include "backend/DrawSubmission.h"
#include "backend/PaintKinds.h"
#include "execution/ImageRun.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Passed to the geometry allocator as the failure text for both the 8-vertex and the 4-vertex rect
// kinds.
constexpr const char* RectsFailure = "Unable to allocate vb/ib for rects!";

// Bytes holds either the caller's 48-byte extra header or the 16-byte no-clamp row; Size says how
// many of them the run sends.
struct RunHeader {
    uint8_t Bytes[48] = {};
    uint32_t Size = 0;
};

// Turns one flag bit into a shader constant, e.g. Flag(5, 4) is 1.0 and Flag(5, 2) is 0.0.
float Flag(uint32_t flags, uint32_t bit)
{
    return (flags & bit) ? 1.0f : 0.0f;
}

} // namespace

// LogParts takes an unsigned id, so a negative id is logged as "-" and its magnitude, e.g. -7 logs
// "-" then 7; widening to int64 before negating keeps INT32_MIN from overflowing.
void ReportMissingTexture(int severity, int32_t imageId)
{
    if (imageId < 0)
        LibraryLogger::LogParts(severity, "Missing texture for rendering: -", uint32_t(-int64_t(imageId)));
    else
        LibraryLogger::LogParts(severity, "Missing texture for rendering: ", uint32_t(imageId));
}

void BindImageTexture(ExecutorTarget& target, const TextureRecord& texture, uint32_t sampler)
{
    StateHandler& state = target.Context.State();
    // Deferred items sample what is bound when they are drawn: draw them
    // before the texture or sampler changes under them.
    const DrawState* top = state.Top();
    if (top && (top->Textures[0] != texture.TextureId || top->Samplers[0] != sampler))
        FlushPendingDraw(target.Context, target.Pending);
    state.SetSampler(0, sampler);
    state.SetTexture(0, texture.TextureId);
}

namespace {

// Pointer is either the typed command or the dispatcher's byte pointer; RunRecord reads the
// command at an index from either.
template <class Pointer>
void DrawImages(ExecutorTarget& target, const Pointer* commands, uint32_t count, bool drawNow,
                const uint8_t* extraHeader)
{
    const ExecutorTraceScope trace(TraceImages, target.SceneId, count);
    // Declared before CollectImages so its marker lies below the found list, which is released on
    // every return.
    const ScratchRewind rewind;
    FoundImage<DrawImageCommand>* found = nullptr;
    const uint32_t n = CollectImages(target, commands, count, Logging::Error, found);
    const DrawState* top = target.Context.State().Top();
    // n is 0 when the first image is missing (logged as an error here); without a top state there
    // is no clip scale to draw with.
    if (n == 0 || !top)
        return;
    const DrawImageCommand& first = RunRecord<DrawImageCommand>(commands, 0);
    const TextureRecord& texture = *found[0].Texture;
    // The first command's sampling and texture choose the sampler for every image of the run.
    BindImageTexture(target, texture, ImageSampler(target, first.Sampling == 0, texture));

    RunHeader header;
    if (extraHeader) {
        std::memcpy(header.Bytes, extraHeader, 48);
        header.Size = 48;
    } else {
        // Without an extra header the run header is the single no-clamp row of -1s.
        const float noClamp[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        std::memcpy(header.Bytes, noClamp, sizeof(noClamp));
        header.Size = sizeof(noClamp);
    }
    // Decided once from the first command and the top state, so every item of the run takes the
    // same geometry kind.
    const bool antialiased =
        UsesAntialiasedEdges(first.PaintKind, top->NotScaleTranslate, drawNow, first.PaintExtra == 0);

    ImageRunOptions<TexturedQuad> options;
    options.List = &target.Lists.Rects;
    options.DrawNow = drawNow;
    options.Header = header.Bytes;
    options.HeaderBytes = header.Size;
    options.BlockValue = ImageBlockValue(target, texture);
    // Origin kind 1 sets the draw record's flip; every other origin kind draws unflipped.
    options.Flip = texture.Desc.OriginKind == 1 ? 1 : 0;
    RunSourceUV sources;
    RunImageItems(
        target, found, n, options,
        [&](const uint32_t*, uint32_t items, DrawCallRecord& record) {
            // Anti-aliased rects take 8 vertices and 30 indices per item, plain quads 4 and 6; 10
            // items reserve 80 and 300 or 40 and 60.
            return antialiased ? target.Geometry.AllocateKind(items, 8, 30, GK_TexturedRects, RectsFailure, record,
                                                              target.Context.Resources())
                               : target.Geometry.AllocateKind(items, 4, 6, GK_Rects, RectsFailure, record,
                                                              target.Context.Resources());
        },
        [](const FoundImage<DrawImageCommand>& image, float value[4], float& scalar) {
            const uint32_t flags = image.Texture->Desc.Flags;
            // value[0] is 0 for alpha-inverted textures, value[2] is 0 for luminance paint,
            // value[3] is the alpha byte over 255 (128 gives about 0.502), and the scalar is 1 for
            // opaque textures.
            value[0] = 1.0f - Flag(flags, TextureFlagInvertAlpha);
            value[1] = 1.0f;
            value[2] = image.Record->PaintKind == PaintKindLuminance ? 0.0f : 1.0f;
            value[3] = float(image.Record->Alpha) / 255.0f;
            scalar = Flag(flags, TextureFlagOpaque);
            return uint32_t(PS_Image);
        },
        [&sources](const FoundImage<DrawImageCommand>& image, uint32_t indices) {
            const RecordedRect& d = image.Record->Destination;
            // A negative size is only logged; the quad is still built.
            if (d.Width < 0.0f || d.Height < 0.0f)
                LibraryLogger::Log(Logging::Error, "Destination rectangle when drawing image rect is negative!");
            const Rect& uv = sources.Of(image.Record->Source, *image.Texture);
            // Alpha travels in the entry, so the item's own alpha slot stays 1.
            return TexturedQuad{d.X, d.Y, d.Z, d.Width, d.Height, uv.X, uv.Y, uv.Width, uv.Height, 1.0f, indices};
        },
        [](const FoundImage<DrawImageCommand>&) { return 0u; },
        // The entry above reads only these (its alpha byte over 255 is never
        // NaN).
        [](const FoundImage<DrawImageCommand>& previous, const FoundImage<DrawImageCommand>& next) {
            // Pointer equality of textures works because CollectImages hands one shared record to
            // every repeat of an id it found just before or recently.
            return previous.Texture == next.Texture && previous.Record->PaintKind == next.Record->PaintKind &&
                   previous.Record->Alpha == next.Record->Alpha;
        });
}

} // namespace

void ExecuteDrawImage(ExecutorTarget& target, const DrawImageCommand* const* commands, uint32_t count, bool drawNow,
                      const uint8_t* extraHeader)
{
    DrawImages(target, commands, count, drawNow, extraHeader);
}

// The same run read through the dispatcher's byte pointers.
void ExecuteDrawImage(ExecutorTarget& target, const uint8_t* const* commands, uint32_t count, bool drawNow,
                      const uint8_t* extraHeader)
{
    DrawImages(target, commands, count, drawNow, extraHeader);
}

void ExecuteDrawImageRepeated(ExecutorTarget& target, const DrawImageRepeatedCommand* const* commands, uint32_t count,
                              bool drawNow, const uint8_t* extraHeader)
{
    const ExecutorTraceScope trace(TraceRepeatedImages, target.SceneId, count);
    const ScratchRewind rewind;
    FoundImage<DrawImageRepeatedCommand>* found = nullptr;
    // Unlike plain images, a missing first image is only a warning here.
    const uint32_t n = CollectImages(target, commands, count, Logging::Warning, found);
    const DrawState* top = target.Context.State().Top();
    if (n == 0 || !top)
        return;
    const DrawImageRepeatedCommand& first = *commands[0];
    const TextureRecord& texture = *found[0].Texture;
    SamplingRequest sampling;
    sampling.FilterFlag = first.Sampling == 0 ? 1 : 0;
    // Textures flagged nearest-only take ImageSampler's choice; others get a sampler built from
    // the command's filter flag, 1 when Sampling is 0.
    const uint32_t sampler = (texture.Desc.Flags & TextureFlagNearestOnly) ? ImageSampler(target, false, texture)
                                                                           : SamplerOf(target, sampling);
    const bool antialiased =
        UsesAntialiasedEdges(first.PaintKind, top->NotScaleTranslate, drawNow, first.PaintExtra == 0);
    BindImageTexture(target, texture, sampler);

    ImageRunOptions<TexturedQuad> options;
    options.List = &target.Lists.Rects;
    options.DrawNow = drawNow;
    options.Header = extraHeader;
    // Without an extra header the run sends no header bytes at all, not the no-clamp row.
    options.HeaderBytes = extraHeader ? 48 : 0;
    options.BlockValue = ImageBlockValue(target, texture);
    options.Flip = texture.Desc.OriginKind == 1 ? 1 : 0;
    // Each item gets one edge-flag word, the command's RepeatFlags, pushed beside it.
    options.EdgeFlags = true;
    RunSourceUV sources;
    RunImageItems(
        target, found, n, options,
        [&](const uint32_t* flags, uint32_t items, DrawCallRecord& record) {
            // The anti-aliased form reads the run's edge flags to shape each rect's edges.
            return antialiased ? target.Geometry.AllocateEdgeAARects(flags, items, record, target.Context.Resources())
                               : target.Geometry.AllocateRectGeometry(items, record, target.Context.Resources());
        },
        [&sources](const FoundImage<DrawImageRepeatedCommand>& image, float value[4], float& scalar) {
            const Rect& uv = sources.Of(image.Record->Source, *image.Texture);
            value[0] = uv.X;
            value[1] = uv.Y;
            value[2] = uv.Width;
            value[3] = uv.Height;
            const uint32_t flags = image.Texture->Desc.Flags;
            // Packs invert-alpha as 1, opaque as 2 and luminance as 4; an opaque luminance image
            // gives 6.0. With no same-entry test, every image writes its own entry.
            const uint32_t bits = ((flags & TextureFlagInvertAlpha) ? 1u : 0u) |
                                  ((flags & TextureFlagOpaque) ? 2u : 0u) |
                                  (image.Record->PaintKind == PaintKindLuminance ? 4u : 0u);
            scalar = float(bits);
            return uint32_t(PS_RepeatedImage);
        },
        [](const FoundImage<DrawImageRepeatedCommand>& image, uint32_t indices) {
            const DrawImageRepeatedCommand& c = *image.Record;
            const RecordedRect& s = c.Source;
            const RecordedRect& d = c.Destination;
            // Tile units: the origin's offset over the source size, and the destination over the
            // scaled source. Destination width 300, source width 100 and RepeatScale.X 1.5 give 2
            // tiles; RepeatOrigin.X 50 with source X 0 starts half a tile in.
            return TexturedQuad{d.X,
                                d.Y,
                                d.Z,
                                d.Width,
                                d.Height,
                                (c.RepeatOrigin.X - s.X) / s.Width,
                                (c.RepeatOrigin.Y - s.Y) / s.Height,
                                d.Width / (s.Width * c.RepeatScale.X),
                                d.Height / (s.Height * c.RepeatScale.Y),
                                float(c.Alpha) / 255.0f,
                                indices};
        },
        [](const FoundImage<DrawImageRepeatedCommand>& image) { return uint32_t(image.Record->RepeatFlags); });
}

} // namespace mirzel
