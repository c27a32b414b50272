/*
 * Runs a sublayer's recorded shaders, at most three, in order against the parent target. A filter
 * goes through DrawSublayerWithShaders, a custom effect through the custom-effect pipeline or the
 * host's composition texture, a gradient through the sublayer's pixels as a mask, and a blend mode
 * through DrawSublayerWithBlendMode. A TargetPair named current records where the next step reads.
 * It starts as the parent target and content rectangle, and becomes a scratch intermediate when a
 * filter or effect is not last. Binding an intermediate resets viewport and transform to its
 * pixels, so each step pushes state, pops it after and marks the transform changed.
 */
#include "dispatch/SublayerShaderSteps.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/StateHandler.h"
#include "execution/ExecutorImages.h"
#include "execution/ScratchRegionCopy.h"
#include "execution/ShaderFill.h"
#include "execution/SublayerCustomEffect.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "math/RectTransform.h"
#include "recording/CommandBufferImpl.h"
#include "recording/Shader.h"
#include "recording/ShaderMargins.h"
#include "resources/SceneTracing.h"
#include "resources/ScratchTextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t TraceGradientMask = 40;

// Callers keep index below three and below ShaderCount; a zero reference yields nullptr, which
// ApplySublayerShaders skips without changing which step counts as last.
const Shader* RecordedShaderAt(const DrawSublayerCommand& command, uint64_t index)
{
    // The reference is the address of a shader the recording buffer holds.
    return command.ShaderReferences[index] ? reinterpret_cast<const Shader*>(uintptr_t(command.ShaderReferences[index]))
                                           : nullptr;
}

// Compares the type's numeric value: 0 to 5 and 10 to 12 route to DrawGradientMask;
// ApplySublayerShaders tests Filter and CustomEffect before this and BlendMode after it.
bool MasksThroughSublayer(ShaderType type)
{
    const uint32_t value = uint32_t(type);
    return value <= 5 || (value >= 10 && value <= 12);
}

// What a step reads or writes: a target and a rectangle of it.
struct TargetPair {
    RenderTextureDesc Target;
    // In the coordinates the step draws with: a scratch region's pixels for an intermediate, the
    // content rectangle for the parent target.
    Rect Area;
};

// A scratch region of `width` x `height` like `like`, never in the textures
// of `exclusions`.
bool PlaceScratchRegion(ExecutorTarget& target, const SublayerShaderEnvironment& environment, const TextureDesc& like,
                        uint32_t width, uint32_t height, const RenderTextureDesc* exclusions,
                        uint32_t exclusionCount, ScratchRegion& region)
{
    // No scratch manager or an empty size places nothing; the callers then log their own failure.
    if (!environment.Blur.Scratch || width == 0 || height == 0)
        return false;
    // Keeps the format of `like` but forces one mip and one sample and marks a render target, so
    // the region can be drawn into and then sampled.
    TextureDesc request = like;
    request.Width = width;
    request.Height = height;
    request.MipLevels = 1;
    request.SampleCount = 1;
    request.RenderTarget = 1;
    // The exclusion list keeps the region out of textures the step still reads or writes, so it
    // never overlaps the pixels being sampled.
    return environment.Blur.Scratch->AllocateAtlasRegion(request, environment.Blur.SceneKey, target.Context.Resources(),
                                                         exclusions, exclusionCount, environment.ScratchFlags, region);
}

// Makes `area` of the region's texture the steps' target, with its pixels as
// coordinates: the whole texture is the viewport the transform maps to, not
// the parent's.
void BindScratchRegion(ExecutorTarget& target, const ScratchRegion& region, const Rect& area)
{
    StateHandler& state = target.Context.State();
    const ExecutorImages* images = target.Images;
    bool resend = false;
    // Without a resend flag in the images, a local one takes the write, so BindRenderTargetById
    // always has a flag to set.
    bool* resendFlag = images && images->ResendRenderTarget ? images->ResendRenderTarget : &resend;
    BindRenderTargetById(target.Context, region.Target, *resendFlag);
    const float scissor[4] = {area.X, area.Y, area.Width, area.Height};
    state.SetScissor(scissor, 0);
    const float bounds[5] = {area.X, area.Y, 0.0f, area.Width, area.Height};
    state.SetScissorBounds(bounds);
    // The viewport spans the whole texture while the transform divides by its size, so a pixel
    // coordinate lands at its place in the texture: x 256 in a 512-wide texture maps to 0.5.
    state.SetViewport(0.0f, 0.0f, float(region.Target.Texture.Width), float(region.Target.Texture.Height));
    // With a top state, its pipeline is sent again with colour write mask 15, so a mask inherited
    // from the parent does not limit the step; without one the pipeline stays as bound.
    if (const DrawState* top = state.Top()) {
        PipelineStateDesc pipeline = top->Pipeline;
        pipeline.ColorWriteMask = 15;
        SetPipeline(target.Context, pipeline, images ? images->DefaultSamplerId : InvalidBackendId);
    }
    Matrix4 pixels;
    pixels.M[0] = 1.0f / float(region.Target.Texture.Width);
    pixels.M[5] = 1.0f / float(region.Target.Texture.Height);
    state.SetTransform(pixels);
    target.TransformChanged = 1;
}

// The filter is not last: it renders into an intermediate of its own,
// which becomes the current target with its pixels as coordinates.
bool BindIntermediate(ExecutorTarget& target, const SublayerShaderEnvironment& environment, const Rect& content,
                      TargetPair& current, const char* failure)
{
    // fmax turns negative and NaN sizes into 0, which PlaceScratchRegion refuses; the conversion
    // truncates, so 10.7-wide content gets a 10-wide region. Both sizes are read here, before
    // `current` is overwritten, because the caller passes current.Area as `content`.
    const uint32_t width = uint32_t(std::fmax(content.Width, 0.0f));
    const uint32_t height = uint32_t(std::fmax(content.Height, 0.0f));
    ScratchRegion region{};
    if (!PlaceScratchRegion(target, environment, current.Target.Texture, width, height, nullptr, 0, region)) {
        LibraryLogger::LogError(failure);
        return false;
    }
    const Rect area{float(region.X), float(region.Y), 0.0f, float(width), float(height)};
    BindScratchRegion(target, region, area);
    current = TargetPair{region.Target, area};
    return true;
}

// A gradient drawn through the sublayer's pixels as its mask.
void DrawGradientMask(ExecutorTarget& target, const DrawSublayerCommand& command, const Shader& shader,
                      const LayerRecord& sublayer, const Rect& content)
{
    // The scope lasts to the end of the function, so it also covers the early return when
    // PushState fails.
    const SceneTraceScope trace(SceneTraceEvent(TraceGradientMask), target.SceneId,
                                SceneTracePayload{{uint32_t(command.DescriptionValue64), 0, 0, 0}}, 0x40040);
    StateHandler& state = target.Context.State();
    if (!state.PushState())
        return;
    // The gradient draws under the current transform combined with the command's parent transform;
    // without a top state the transform is left as it is.
    if (const DrawState* top = state.Top()) {
        Matrix4 transform;
        std::copy(top->Transform, top->Transform + 16, transform.M);
        Matrix4 x;
        std::memcpy(x.M, command.ParentTransform.Elements, sizeof(x.M));
        MultiplyMatrix4x4(transform, transform, x);
        state.SetTransform(transform);
        target.TransformChanged = 1;
    }
    const float width = float(sublayer.Target.Texture.Width);
    const float height = float(sublayer.Target.Texture.Height);
    // Scales by the sublayer texture's size and offsets by where the sublayer region sits relative
    // to content: a 256 x 128 texture with TargetRegion.X 32 and content.X 0 gives {1/256, 1/128,
    // 0.125, ...}.
    const float mapping[4] = {1.0f / width, 1.0f / height, (sublayer.TargetRegion.X - content.X) / width,
                              (sublayer.TargetRegion.Y - content.Y) / height};
    MaskedRectDraw draw;
    draw.Destination = content;
    draw.Paint = const_cast<Shader*>(&shader);
    draw.MaskTextureId = int32_t(sublayer.Target.ResolveId);
    draw.MaskMapping = mapping;
    draw.AntialiasedEdges = command.PaintValue60 == 0;
    DrawRectWithMask(target, draw);
    state.PopState();
    target.TransformChanged = 1;
}

TextureRecord SampledRecord(const RenderTextureDesc& r)
{
    // Samples the resolve texture whenever one is set, whatever the sample count, else the colour
    // texture.
    TextureRecord record{};
    record.Render = r;
    record.Desc = r.Texture;
    record.TextureId = r.ResolveId != InvalidBackendId ? r.ResolveId : r.ColorId;
    return record;
}

CustomEffectDraw MakeEffectDraw(const SublayerShaderEnvironment& environment, const DrawSublayerCommand& command,
                                const CustomEffectShader& effect, const TextureRecord& source, const Rect& sourceArea,
                                const Rect& destination)
{
    // The draw holds pointers to `source` and `effect`, so both must live until
    // DrawWithCustomPipeline returns, as the callers' locals do. The source rectangle goes from
    // pixels to UV of the source texture.
    CustomEffectDraw draw;
    draw.Source = &source;
    draw.SourceRect = TextureRectToUV(sourceArea, source);
    draw.Destination = destination;
    draw.Effect = &effect;
    draw.PaintKind = command.PaintKind;
    draw.Clipped = command.PaintValue60;
    draw.Handler = environment.CustomEffects;
    return draw;
}

// A composited effect as the host gets it: drawn into a scratch region of
// the sublayer's composition texture's size, at the sublayer's place, then
// copied over that texture, which the host is handed. The composition
// texture outlives the frame; the scratch region goes back to the pool at its
// end and may be drawn into again (another view, a later layer) before the
// host composes.
void DrawComposedCustomEffect(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                              const DrawSublayerCommand& command, const CustomEffectShader& effect,
                              const TargetPair& read, const TargetPair& sublayerArea, const Rect& content)
{
    // CompositionName carries the address of the name string, cast back the same way as the shader
    // references.
    const char* name = reinterpret_cast<const char*>(uintptr_t(command.CompositionName));
    const CompositionTextureSource& textures = environment.CompositionTextures;
    RenderTextureDesc composition{};
    // No lookup callback, a failed lookup or a texture without a colour target is reported as an
    // assertion failure and nothing is drawn.
    if (!textures.Find || !textures.Find(textures.User, command.CompositionId, name, composition) ||
        composition.ColorId == InvalidBackendId) {
        LibraryLogger::Log(Logging::AssertFailure, "Unable to find texture for custom effect!");
        return;
    }
    const uint32_t width = composition.Texture.Width;
    const uint32_t height = composition.Texture.Height;
    // The scratch region may share neither the texture being read nor the composition texture it
    // is later copied into.
    const RenderTextureDesc exclusions[2] = {read.Target, composition};
    ScratchRegion region{};
    if (!PlaceScratchRegion(target, environment, composition.Texture, width, height, exclusions, 2, region)) {
        LibraryLogger::LogError("Unable to create scratch texture for custom effect!");
        return;
    }
    StateHandler& state = target.Context.State();
    if (!state.PushState())
        return;
    BindScratchRegion(target, region,
                      Rect{float(region.X), float(region.Y), 0.0f, float(width), float(height)});
    const TextureRecord source = SampledRecord(read.Target);
    const Rect& at = sublayerArea.Area;
    // The effect lands at the sublayer's place offset by the region's origin: region X 64 and area
    // X 10 give 74, which becomes X 10 in the composition texture after the copy.
    const Rect destination{float(region.X) + at.X, float(region.Y) + at.Y, 0.0f, at.Width, at.Height};
    DrawWithCustomPipeline(target, MakeEffectDraw(environment, command, effect, source, read.Area, destination));
    state.PopState();
    target.TransformChanged = 1;

    // The copy runs in its own state with a full-texture viewport and the scissor enabled at the
    // composition size; a failed copy hands nothing to the host.
    if (!state.PushState())
        return;
    const float whole[4] = {0.0f, 0.0f, float(width), float(height)};
    state.SetViewport(0.0f, 0.0f, float(width), float(height));
    state.SetScissor(whole, ScissorEnabled);
    const bool copied =
        CopyScratchRegion(target, composition, Rect{0.0f, 0.0f, 0.0f, float(width), float(height)}, region);
    state.PopState();
    target.TransformChanged = 1;
    if (!copied)
        return;
    SublayerPlacement placement;
    placement.TextureId = SampledRecord(composition).TextureId;
    placement.Texture = composition.Texture;
    placement.Region = at;
    placement.Content = content;
    placement.RequiresComposition = true;
    ComposeSublayer(target, environment.Host, command, placement);
}

// The custom-effect step: the engine draws `read` through its effect into the
// parent target when nothing follows, else into an intermediate that the next
// step reads; a composited sublayer's last step goes to the host.
void DrawSublayerWithCustomEffect(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                                  const DrawSublayerCommand& command, const CustomEffectShader& effect,
                                  const TargetPair& read, const TargetPair& sublayerArea, const Rect& content,
                                  TargetPair& current, bool last, bool requiresComposition)
{
    if (last && requiresComposition) {
        DrawComposedCustomEffect(target, environment, command, effect, read, sublayerArea, content);
        return;
    }
    StateHandler& state = target.Context.State();
    if (!state.PushState())
        return;
    // Defaults to drawing into the parent target at content; BindIntermediate overwrites it when a
    // later step must read the output.
    TargetPair output{environment.ParentTarget, content};
    // On failure the state is popped and current is left as it was, so the next step reads what
    // this effect would have read.
    if (!last && !BindIntermediate(target, environment, content, output,
                                   "Unable to get intermediate texture for custom effect!")) {
        state.PopState();
        target.TransformChanged = 1;
        return;
    }
    const TextureRecord source = SampledRecord(read.Target);
    DrawWithCustomPipeline(target, MakeEffectDraw(environment, command, effect, source, read.Area, output.Area));
    state.PopState();
    target.TransformChanged = 1;
    if (!last)
        current = output;
}

} // namespace

// ParentTarget keeps its default when the routing has none, and ParentScale is taken from the
// parent buffer's transform only when one is given.
SublayerShaderEnvironment MakeSublayerShaderEnvironment(const SublayerRouting& routing)
{
    SublayerShaderEnvironment environment;
    environment.Host = routing.Host;
    environment.Blur = routing.Blur;
    if (routing.ParentTarget)
        environment.ParentTarget = *routing.ParentTarget;
    environment.ScratchFormat = routing.ScratchFormat;
    environment.ScratchFlags = routing.ScratchFlags;
    environment.FlipTargetTexCoordV = routing.FlipTargetTexCoordV;
    environment.CustomEffects = routing.CustomEffects;
    environment.CompositionTextures = routing.CompositionTextures;
    if (routing.ParentBuffer) {
        Matrix4 transform;
        routing.ParentBuffer->GetTransform(transform);
        environment.ParentScale = GetMatrixScale(transform);
    }
    return environment;
}

SublayerDrawDesc ApplySublayerShaders(ExecutorTarget& target, const SublayerRouting& routing,
                                      const DrawSublayerCommand& command, const LayerRecord& sublayer,
                                      bool requiresComposition, bool aheadOfTime, AheadOfTimeEntry* entry)
{
    const SublayerShaderEnvironment environment = MakeSublayerShaderEnvironment(routing);
    // The same margin grows both the layer bounds and the sublayer's region of its texture, so the
    // steps cover the margin ComputeSublayerShaderMargin reports; a sublayer without a buffer gets
    // an empty margin.
    const Vec2 margin = sublayer.Buffer ? ComputeSublayerShaderMargin(*sublayer.Buffer, 0.0f) : Vec2{};
    const Rect content = ExpandRect(sublayer.Bounds, margin);
    const TargetPair source{sublayer.Target, ExpandRect(sublayer.TargetRegion, margin)};
    TargetPair current{environment.ParentTarget, content};
    SublayerDrawDesc result;
    const uint64_t count = std::min<uint64_t>(command.ShaderCount, 3);
    StateHandler& state = target.Context.State();
    // A filter's own intermediate holds the sublayer at its opacity; the
    // engine's effect does not apply it, a blend after it does.
    bool opacityApplied = false;
    uint64_t first = 0;
    // At the batch position after an ahead-of-time filter, the chain resumes from the recorded
    // intermediate: index 0 is skipped and opacity counts as applied.
    if (entry && !aheadOfTime && entry->FilterDone) {
        current = TargetPair{entry->FilterTarget, entry->FilterArea};
        opacityApplied = true;
        first = 1;
    }
    for (uint64_t i = first; i < count; ++i) {
        const Shader* shader = RecordedShaderAt(command, i);
        if (!shader)
            continue;
        // Whether a step is last depends on its position among the first `count` entries, not on
        // which of them are non-null.
        const bool last = i + 1 == count;
        const ShaderType type = shader->Type();
        // Ahead of time only a leading filter runs.
        if (entry && aheadOfTime && (i > 0 || type != ShaderType::Filter))
            break;
        if (type == ShaderType::Filter) {
            if (!state.PushState())
                continue;
            if (i > 0) {
                LibraryLogger::Log(Logging::AssertFailure, "Filter shader must always be applied first!");
                state.PopState();
                continue;
            }
            // A last filter draws straight into the parent target; otherwise it needs an
            // intermediate the size of current.Area.
            if (!last && !BindIntermediate(target, environment, current.Area, current,
                                           "Unable to get intermediate texture for filtering/blending!")) {
                // The shaders after it read the sublayer as if it had none.
                current = source;
                state.PopState();
                continue;
            }
            SublayerShaderDesc filter;
            filter.Command = &command;
            filter.ShaderIndex = i;
            filter.Destination = current.Target;
            filter.Source = source.Target;
            filter.SourceRect = source.Area;
            filter.DestinationRect = current.Area;
            filter.Last = last;
            // Not last, the chain ends in the filter's own intermediate:
            // nothing of it is left for later.
            filter.AheadOfTime = aheadOfTime && last;
            filter.RequiresComposition = requiresComposition && last;
            // Only the filter step sets the returned description; it gets the sublayer region's
            // unexpanded size, with the margin passed separately.
            result = DrawSublayerWithShaders(target, environment, filter,
                                             Vec2{sublayer.TargetRegion.Width, sublayer.TargetRegion.Height}, margin);
            state.PopState();
            target.TransformChanged = 1;
            opacityApplied = !last;
            // Recording the intermediate lets the later call, made with aheadOfTime false, start
            // from it at index 1.
            if (entry && aheadOfTime && !last) {
                entry->FilterDone = 1;
                entry->FilterTarget = current.Target;
                entry->FilterArea = current.Area;
            }
        } else if (type == ShaderType::CustomEffect) {
            // A first custom effect reads the sublayer's texture and a later one reads current;
            // the sublayer's expanded region is where a composited result is placed.
            DrawSublayerWithCustomEffect(target, environment, command, *static_cast<const CustomEffectShader*>(shader),
                                         i == 0 ? source : current, source, content, current, last,
                                         requiresComposition);
        } else if (MasksThroughSublayer(type)) {
            // The mask always samples the sublayer's own texture, while the destination is
            // current's area.
            DrawGradientMask(target, command, *shader, sublayer, current.Area);
        } else if (type == ShaderType::BlendMode) {
            if (!last) {
                LibraryLogger::Log(Logging::AssertFailure, "Applying a color mix mode must be the last operation!");
                continue;
            }
            DrawSublayerCommand copy = command;
            // Opacity already baked into the intermediate is not applied a second time: the copy's
            // alpha becomes 255.
            if (opacityApplied)
                copy.Alpha = 255;
            const TargetPair& read = i == 0 ? source : current;
            SublayerShaderDesc blend;
            blend.Command = &copy;
            blend.ShaderIndex = i;
            // A blend always writes to the parent target, reading source when it is the first step
            // and current otherwise.
            blend.Destination = environment.ParentTarget;
            blend.Source = read.Target;
            // Both rectangles grow by one pixel in width and height: content 100 x 50 becomes 101
            // x 51.
            blend.SourceRect = Rect{read.Area.X, read.Area.Y, read.Area.Z, read.Area.Width + 1.0f,
                                    read.Area.Height + 1.0f};
            blend.DestinationRect = Rect{content.X, content.Y, content.Z, content.Width + 1.0f, content.Height + 1.0f};
            blend.RequiresComposition = requiresComposition;
            DrawSublayerWithBlendMode(target, environment, blend, static_cast<const BlendModeShader*>(shader)->Mode());
        } else {
            LibraryLogger::LogParts(Logging::Error, "Trying to draw a sublayer with unsupported type of shader (",
                                    uint32_t(type), ")");
        }
    }
    return result;
}

} // namespace mirzel
