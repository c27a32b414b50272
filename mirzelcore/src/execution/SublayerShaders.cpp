/*
 * Runs the filter shaders of one sublayer draw. DrawSublayerWithShaders looks up the filter named
 * by the command's shader index. With no entries, the source goes straight to ComposeSublayer;
 * otherwise a state is pushed and a FilterChain runs over the entries. The chain draws textured
 * quads from m_Read into m_Write, using scratch intermediates from ChainTargets. Colour-matrix and
 * drop-shadow passes swap the two surfaces afterwards, while a blur works on m_Read's texture. The
 * last pass does one of three things: it draws into the destination, hands its texture to the host
 * compositor, or returns a SublayerDrawDesc that DrawAheadOfTimeResult draws later.
 */
#include "execution/SublayerShaders.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawState.h"
#include "backend/PaintKinds.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageRun.h"
#include "execution/TextureBinding.h"
#include "execution/TextureQuad.h"
#include "logging/LibraryLogger.h"
#include "recording/Shader.h"
#include "resources/ScratchTextureManager.h"

#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr auto TraceFilterChain = ExecutorTraceEvent(37);
// Caps the textures one chain keeps apart: the source, the destination and up to six
// intermediates. Any Acquire beyond that fails.
constexpr uint32_t MaxTargetsInUse = 8;

// A rectangle of a texture the chain reads or writes. A plain image has no
// colour target and is read through its resolve id.
struct Surface {
    RenderTextureDesc Render = InitialRenderTargetDesc();
    Rect Area{};

    // Either a colour id or a resolve id counts as having a texture.
    bool HasTexture() const { return Render.ColorId != InvalidBackendId || Render.ResolveId != InvalidBackendId; }
    bool IsPlainImage() const { return Render.ColorId == InvalidBackendId; }
    bool Is(const Surface& other) const
    {
        // Only the render target and the area's origin are compared; sizes are not.
        return SameRenderTarget(Render, other.Render) && Area.X == other.Area.X && Area.Y == other.Area.Y;
    }
};

// Returns null for an index of 3 or more, for one beyond the command's shader count, for an empty
// reference, or for a shader that is not a filter. The desc's default index, UINT64_MAX, therefore
// yields null and a count of 0.
const FilterShader* FilterOf(const DrawSublayerCommand& command, uint64_t index)
{
    if (index >= 3 || index >= command.ShaderCount || command.ShaderReferences[index] == 0)
        return nullptr;
    // The reference is the address of a shader the recording buffer holds.
    const auto* shader = reinterpret_cast<const Shader*>(uintptr_t(command.ShaderReferences[index]));
    return shader->Type() == ShaderType::Filter ? static_cast<const FilterShader*>(shader) : nullptr;
}

// The chain's targets: no intermediate shares a texture with one of them.
class ChainTargets {
public:
    // The default intermediate is the sublayer plus the margin on each side, so a 100 x 50
    // sublayer with margin (8, 4) gets 116 x 58. Source and destination are listed first so that
    // no intermediate is placed in them.
    ChainTargets(ExecutorTarget& target, const SublayerShaderEnvironment& environment, const SublayerShaderDesc& desc,
                 Vec2 size, Vec2 margin)
        : m_Target(target)
        , m_Environment(environment)
        , m_Default{size.X + 2.0f * margin.X, size.Y + 2.0f * margin.Y}
    {
        m_List[m_Count++] = desc.Source;
        m_List[m_Count++] = desc.Destination;
    }

    // An intermediate of `size` (the default one when null), or false after
    // the report.
    bool Acquire(const Vec2* size, Surface& out)
    {
        const Vec2 wanted = size ? *size : m_Default;
        // Sizes round up and negatives clamp to 0. For example, 10.2 x -3 becomes 11 x 0, which
        // then fails because one side is 0.
        const uint32_t width = uint32_t(std::ceil(std::fmax(wanted.X, 0.0f)));
        const uint32_t height = uint32_t(std::ceil(std::fmax(wanted.Y, 0.0f)));
        ScratchRegion region{};
        bool placed = false;
        // Placing needs a scratch manager, two non-zero sides and a free slot in m_List; if any is
        // missing, Acquire reports and returns false.
        if (m_Environment.Blur.Scratch && width != 0 && height != 0 && m_Count < MaxTargetsInUse) {
            TextureDesc request{};
            request.Width = width;
            request.Height = height;
            request.MipLevels = 1;
            request.SampleCount = 1;
            request.RenderTarget = 1;
            request.Format = m_Environment.ScratchFormat;
            placed = m_Environment.Blur.Scratch->AllocateAtlasRegion(request, m_Environment.Blur.SceneKey,
                                                                     m_Target.Context.Resources(), m_List, m_Count,
                                                                     m_Environment.ScratchFlags, region);
        }
        if (!placed) {
            LibraryLogger::Log(Logging::AssertFailure, "Unable to allocate scratch texture for filters!");
            return false;
        }
        out.Render = region.Target;
        // The area's origin is the region's place in the atlas, and its size is the rounded
        // request.
        out.Area = Rect{float(region.X), float(region.Y), 0.0f, float(width), float(height)};
        // Listing the new region keeps this chain's later intermediates out of it.
        m_List[m_Count++] = region.Target;
        return true;
    }

private:
    ExecutorTarget& m_Target;
    const SublayerShaderEnvironment& m_Environment;
    Vec2 m_Default;
    RenderTextureDesc m_List[MaxTargetsInUse];
    uint32_t m_Count = 0;
};

// Options for one textured-quad draw. The defaults are a source-over copy at full opacity with no
// colour matrix.
struct QuadArgs {
    const uint8_t* ColorMatrix = nullptr;
    uint32_t PaintKind = PaintKindSourceOver;
    float Opacity = 1.0f;
    int32_t Clipped = 0;
    bool KeepState = false;
    uint32_t Sampling = 0;
    TilingDescription Tiling{15, 0.0f, 0.0f, 1.0f, 1.0f, 0};
};

void DrawQuad(ExecutorTarget& target, const Surface& to, const Rect& destination, const Surface& from,
              const QuadArgs& args)
{
    // The sampled texture of `from`'s render target is the source, and `from`'s area is the
    // rectangle read from it.
    const TextureRecord source = SampledTextureRecord(from.Render);
    TextureQuadDraw draw;
    draw.Target = &to.Render;
    draw.Source = &source;
    draw.Destination = destination;
    draw.SourceRect = from.Area;
    draw.ColorMatrix = args.ColorMatrix;
    draw.PaintKind = args.PaintKind;
    draw.Opacity = args.Opacity;
    draw.Clipped = args.Clipped;
    draw.KeepState = args.KeepState;
    draw.Nearest = int32_t(args.Sampling);
    draw.Tiling = args.Tiling;
    DrawTextureQuad(target, draw);
}

// The passes of one filter call; the result is what the last pass leaves.
class FilterChain {
public:
    FilterChain(ExecutorTarget& target, const SublayerShaderEnvironment& environment, const SublayerShaderDesc& desc,
                Vec2 size, Vec2 margin)
        : m_Target(target)
        , m_Environment(environment)
        , m_Desc(desc)
        , m_Command(*desc.Command)
        , m_Margin(margin)
        , m_Targets(target, environment, desc, size, margin)
    {
        // The chain starts by reading the step's source.
        m_Read.Render = desc.Source;
        m_Read.Area = desc.SourceRect;
        // The command's alpha runs from 0 to 255, so 128 gives an opacity of about 0.502.
        m_Opacity = float(m_Command.Alpha) / 255.0f;
    }

    // An intermediate is acquired up front when there are several passes or the first pass is a
    // drop shadow. A lone colour matrix or blur writes straight to the destination.
    SublayerDrawDesc Run(const FilterEntry* entries, uint32_t count)
    {
        // This reads entries[0], so count must be at least 1; DrawSublayerWithShaders only calls
        // Run with a count above 0.
        const bool firstIsShadow = entries[0].Kind == FilterDropShadow;
        if (count > 1 || firstIsShadow) {
            if (!m_Targets.Acquire(nullptr, m_A))
                return Abandon();
            m_Write = m_A;
        }
        for (uint32_t i = 0; i < count; ++i) {
            m_Index = i;
            m_Last = i + 1 == count;
            if (m_Last) {
                m_Write.Render = m_Desc.Destination;
                m_Write.Area = m_Desc.DestinationRect;
            } else if (i > 0 && m_Write.Render.ColorId == InvalidBackendId) {
                Surface second;
                if (!m_Targets.Acquire(nullptr, second))
                    return Abandon();
                m_Write = second;
            }
            const FilterEntry& entry = entries[i];
            bool swaps = false;
            bool ok = true;
            switch (entry.Kind) {
            case FilterColorMatrix:
                ok = ColorMatrix(entry);
                swaps = true;
                break;
            case FilterBlur:
                ok = Blur(entry.Values[0], entry.Values[0], OptionOf(entry));
                break;
            case FilterOffset: // blur with separate radii
                ok = Blur(entry.Values[0], entry.Values[1], false);
                break;
            case FilterDropShadow:
                ok = DropShadow(entry);
                swaps = true;
                break;
            // Unknown kinds draw nothing and do not swap.
            default:
                break;
            }
            // A failed pass abandons the chain, and what m_Read holds is composed.
            if (!ok)
                return Abandon();
            if (swaps)
                AfterPass();
        }
        // m_Result stays default unless the last pass deferred its draw or handed it over.
        return m_Result;
    }

private:
    static bool OptionOf(const FilterEntry& entry)
    {
        uint8_t option = 0;
        // The option is the first byte of the second value's storage, read as a byte rather than
        // as a float.
        std::memcpy(&option, &entry.Values[1], 1);
        return option != 0;
    }

    // The image has no margin of its own, the intermediate has.
    Rect Inset(const Rect& r) const
    {
        // Only the first pass that reads a plain image is inset. With margin (8, 4), (0, 0, 116,
        // 58) becomes (8, 4, 100, 50).
        if (m_Index != 0 || !m_Read.IsPlainImage())
            return r;
        return Rect{r.X + m_Margin.X, r.Y + m_Margin.Y, r.Z, r.Width - 2.0f * m_Margin.X,
                    r.Height - 2.0f * m_Margin.Y};
    }

    // Arguments for a last pass drawn at once: the command's opacity and clipping, with KeepState
    // set.
    QuadArgs FinalArgs(const uint8_t* matrix, uint32_t paintKind) const
    {
        QuadArgs args;
        args.ColorMatrix = matrix;
        args.PaintKind = paintKind;
        args.Opacity = m_Opacity;
        args.Clipped = m_Command.PaintValue60;
        args.KeepState = true;
        return args;
    }

    // Keeps the last pass for DrawAheadOfTimeResult instead of drawing it. Sampling and tiling are
    // kept only on request, which only the colour-matrix pass makes. The matrix pointer is stored
    // as given, so its 20 values must outlive the result.
    void Defer(const Surface& source, const Rect& destination, const float* matrix, uint32_t paintKind,
               bool withSampling)
    {
        m_Result.Target = m_Write.Render;
        m_Result.Source = source.Render;
        m_Result.Destination = destination;
        m_Result.SourceRect = source.Area;
        m_Result.ColorMatrix = matrix;
        m_Result.PaintKind = paintKind;
        m_Result.Opacity = m_Opacity;
        m_Result.Clipped = m_Command.PaintValue60;
        if (withSampling) {
            m_Result.Sampling = m_Desc.Sampling;
            m_Result.Tiling = m_Desc.Tiling;
        }
    }

    // Sends the finished texture to the host's compositor, with its texture coordinates and the
    // destination rectangle, and marks the result as composed so that DrawAheadOfTimeResult skips
    // it. Without a compositor or a composition name, it only reports.
    void HandOver(const Surface& finished)
    {
        const SublayerCompositorHost& host = m_Environment.Host;
        if (!host.Compositor) {
            LibraryLogger::LogAssert(
                "Cannot draw sublayer (with blend mode) that requires composition without compositor!");
            return;
        }
        if (m_Command.CompositionName == 0) {
            LibraryLogger::LogAssert("Cannot draw sublayer that requires composition without composition ID!");
            return;
        }
        const uint32_t textureId = SampledTextureId(finished.Render);
        if (textureId == InvalidBackendId)
            LibraryLogger::LogAssert("Resolve sublayer first!");
        const SubLayerCompositionInfo info = MakeCompositionInfo(
            m_Target.SceneId, host, m_Command, textureId, finished.Render.Texture,
            SublayerRegionTexCoords(finished.Render.Texture, finished.Area), m_Desc.DestinationRect);
        host.Compositor->UpdateSubLayer(info);
        m_Result.Composed = 1;
    }

    bool ColorMatrix(const FilterEntry& entry)
    {
        uint8_t block[144];
        MakeColorMatrixBlock(entry.Values, block);
        Rect rect = m_Write.Area;
        // Inner passes may be inset; the last pass keeps the destination rectangle as given.
        if (!m_Last)
            rect = Inset(rect);
        // With composition, the last pass copies through the matrix into a fresh intermediate, at
        // opacity 1, and hands that over. Ahead of time, it keeps the raw entry values rather than
        // the block.
        if (m_Last && m_Desc.RequiresComposition) {
            Surface finished;
            if (!m_Targets.Acquire(nullptr, finished))
                return false;
            QuadArgs args;
            args.ColorMatrix = block;
            args.PaintKind = PaintKindCopy;
            args.Clipped = m_Command.PaintValue60;
            DrawQuad(m_Target, finished, finished.Area, m_Read, args);
            HandOver(finished);
            return true;
        }
        if (m_Last && m_Desc.AheadOfTime) {
            Defer(m_Read, rect, entry.Values, PaintKindCopy, true);
            return true;
        }
        QuadArgs args;
        args.ColorMatrix = block;
        args.PaintKind = PaintKindCopy;
        args.Opacity = m_Opacity;
        args.Clipped = m_Command.PaintValue60;
        args.KeepState = m_Last;
        args.Sampling = m_Desc.Sampling;
        args.Tiling = m_Desc.Tiling;
        DrawQuad(m_Target, m_Write, rect, m_Read, args);
        return true;
    }

    bool Blur(float radiusX, float radiusY, bool option)
    {
        // A plain image is first copied into an intermediate the size of the destination
        // rectangle, and the chain then reads that copy, so the blur gets a render target.
        if (m_Read.IsPlainImage()) {
            const Vec2 size{m_Desc.DestinationRect.Width, m_Desc.DestinationRect.Height};
            Surface copy;
            if (!m_Targets.Acquire(&size, copy))
                return false;
            QuadArgs args;
            args.Clipped = m_Command.PaintValue60;
            args.Sampling = m_Desc.Sampling;
            args.Tiling = m_Desc.Tiling;
            DrawQuad(m_Target, copy, Inset(copy.Area), m_Read, args);
            m_Read = copy;
        }
        const BlurScratch none{InitialRenderTargetDesc(), Rect{}};
        // Radii follow the parent's scale: a radius of 4 at scale (2, 1) blurs 8 across and 4
        // down.
        BlurPass::Run(m_Target, m_Environment.Blur, m_Read.Render, m_Read.Area, radiusX * m_Environment.ParentScale.X,
                      radiusY * m_Environment.ParentScale.Y, none, none, none, option);
        // An inner blur leaves its output in m_Read without a swap, so the next pass reads it.
        if (!m_Last)
            return true;
        if (m_Desc.RequiresComposition)
            HandOver(m_Read);
        else if (m_Desc.AheadOfTime)
            Defer(m_Read, m_Write.Area, nullptr, uint32_t(m_Command.PaintKind), false);
        else
            DrawQuad(m_Target, m_Write, m_Write.Area, m_Read, FinalArgs(nullptr, uint32_t(m_Command.PaintKind)));
        return true;
    }

    bool DropShadow(const FilterEntry& entry)
    {
        Surface shadow = m_Write;
        // On the last pass the shadow needs a texture other than the destination. It uses the
        // first intermediate when the chain is not reading from it, else the source's own render
        // target, else a fresh intermediate.
        if (m_Last) {
            if (!m_Read.Is(m_A)) {
                shadow = m_A;
            } else if (m_Desc.Source.ColorId != InvalidBackendId) {
                shadow.Render = m_Desc.Source;
                shadow.Area = m_Desc.SourceRect;
            } else if (!m_Targets.Acquire(nullptr, shadow)) {
                return false;
            }
        }
        const Rect rect = Inset(shadow.Area);
        // Shadow colour with alpha = source alpha x shadow alpha.
        float values[20] = {};
        // Only the alpha input row and the offsets are set. Red, green and blue come from the
        // offsets in values 3 to 5, and output alpha is source alpha times value 6.
        values[15] = entry.Values[6];
        values[16] = entry.Values[3];
        values[17] = entry.Values[4];
        values[18] = entry.Values[5];
        uint8_t block[144];
        MakeColorMatrixBlock(values, block);
        const Vec2 scale = m_Environment.ParentScale;
        StateHandler& state = m_Target.Context.State();
        if (!state.PushState())
            return true;
        // The pushed state's clip mask count is zeroed for the shadow draws, and PopState restores
        // the previous state.
        if (DrawState* top = state.Top())
            top->ClipMaskCount = 0;
        QuadArgs args;
        args.ColorMatrix = block;
        args.PaintKind = PaintKindCopy;
        args.Clipped = m_Command.PaintValue60;
        args.Sampling = m_Desc.Sampling;
        args.Tiling = m_Desc.Tiling;
        // Offsets scale with the parent: an offset of (3, -2) at scale (2, 2) moves the shadow by
        // (6, -4).
        const Rect moved{rect.X + entry.Values[0] * scale.X, rect.Y + entry.Values[1] * scale.Y, rect.Z, rect.Width,
                         rect.Height};
        DrawQuad(m_Target, shadow, moved, m_Read, args);
        const float radius = entry.Values[2];
        // A radius of 0.001 or less in magnitude skips the blur.
        if (std::fabs(radius) > 0.001f) {
            const BlurScratch none{InitialRenderTargetDesc(), Rect{}};
            BlurPass::Run(m_Target, m_Environment.Blur, shadow.Render, shadow.Area, radius * scale.X,
                          radius * scale.Y, none, none, none, false);
        }
        // The source then goes over the shadow at its unmoved place, with source-over and no
        // matrix.
        args.ColorMatrix = nullptr;
        args.PaintKind = PaintKindSourceOver;
        DrawQuad(m_Target, shadow, rect, m_Read, args);
        state.PopState();
        // On an inner pass the shadow becomes m_Write, and the swap that follows makes it the next
        // pass's input.
        if (!m_Last) {
            m_Write = shadow;
            return true;
        }
        if (m_Desc.RequiresComposition)
            HandOver(shadow);
        else if (m_Desc.AheadOfTime)
            Defer(shadow, m_Write.Area, nullptr, uint32_t(m_Command.PaintKind), false);
        else
            DrawQuad(m_Target, m_Write, m_Write.Area, shadow, FinalArgs(nullptr, uint32_t(m_Command.PaintKind)));
        return true;
    }

    // The pass's output is the next one's input; the sublayer's own region
    // written again is resolved again before it is read.
    void AfterPass()
    {
        StateHandler& state = m_Target.Context.State();
        // Pixel texture slots are cleared before the two surfaces change roles.
        ClearPixelTextures(state);
        const RenderTextureDesc& source = m_Desc.Source;
        // This applies only when an inner pass wrote into the source itself and the source is
        // multisampled (two or more samples).
        if (!m_Last && m_Write.Render.ColorId == source.ColorId && source.ColorId != InvalidBackendId &&
            source.Texture.SampleCount >= 2) {
            const TextureRecord record = SampledTextureRecord(source);
            ForgetResolvedTexture(m_Target, record);
            ResolveIfMultisampled(m_Target, record);
        }
        std::swap(m_Read, m_Write);
    }

    // No room for an intermediate: what the chain has so far is composed as
    // it is, never a draw naming a texture that does not exist.
    SublayerDrawDesc Abandon()
    {
        SublayerPlacement placement;
        // This falls back to whatever m_Read holds. When that has no sampled id nothing is
        // composed, and an empty result is returned either way.
        placement.TextureId = SampledTextureId(m_Read.Render);
        placement.Texture = m_Read.Render.Texture;
        placement.Region = m_Read.Area;
        placement.Content = m_Desc.DestinationRect;
        placement.RequiresComposition = m_Desc.RequiresComposition;
        if (placement.TextureId != InvalidBackendId)
            ComposeSublayer(m_Target, m_Environment.Host, m_Command, placement);
        return SublayerDrawDesc{};
    }

    ExecutorTarget& m_Target;
    const SublayerShaderEnvironment& m_Environment;
    const SublayerShaderDesc& m_Desc;
    const DrawSublayerCommand& m_Command;
    Vec2 m_Margin;
    ChainTargets m_Targets;
    // The first intermediate Run acquires. It is remembered so that a last drop shadow can tell
    // whether the chain is reading from it.
    Surface m_A;
    Surface m_Read;
    Surface m_Write;
    float m_Opacity = 1.0f;
    // Inset uses this to recognise the first pass.
    uint32_t m_Index = 0;
    bool m_Last = false;
    SublayerDrawDesc m_Result;
};

} // namespace

SublayerShaderDesc::SublayerShaderDesc()
    : Destination(InitialRenderTargetDesc())
    , Source(InitialRenderTargetDesc())
{
}

SublayerDrawDesc::SublayerDrawDesc()
    : Target(InitialRenderTargetDesc())
    , Source(InitialRenderTargetDesc())
{
}

AheadOfTimeEntry::AheadOfTimeEntry()
    : FilterTarget(InitialRenderTargetDesc())
{
}

// Rebuilds the colour-matrix block from the kept values. It then draws the source area into the
// destination with the kept paint kind, opacity, clipping, sampling and tiling, with KeepState
// set.
void DrawAheadOfTimeResult(ExecutorTarget& target, const SublayerDrawDesc& result)
{
    if (result.Composed)
        return;
    if (result.Target.ColorId == InvalidBackendId) {
        LibraryLogger::LogAssert("The ahead of time result was not generated properly.");
        return;
    }
    uint8_t block[144];
    QuadArgs args;
    if (result.ColorMatrix) {
        MakeColorMatrixBlock(result.ColorMatrix, block);
        args.ColorMatrix = block;
    }
    args.PaintKind = result.PaintKind;
    args.Opacity = result.Opacity;
    args.Clipped = result.Clipped;
    args.KeepState = true;
    args.Sampling = result.Sampling;
    args.Tiling = result.Tiling;
    Surface to;
    to.Render = result.Target;
    to.Area = result.Destination;
    Surface from;
    from.Render = result.Source;
    from.Area = result.SourceRect;
    DrawQuad(target, to, result.Destination, from, args);
}

// Transposes the 4 x 4 part so that each output channel gets its own row of input weights, then
// puts the four offsets after the 16 weights; the last 16 of the 36 floats stay zero. For example,
// values[1], the weight of input 0 on channel 1, lands at rows[4].
void MakeColorMatrixBlock(const float values[20], uint8_t out[144])
{
    float rows[36] = {};
    for (int channel = 0; channel < 4; ++channel) {
        for (int input = 0; input < 4; ++input)
            rows[4 * channel + input] = values[4 * input + channel];
        rows[16 + channel] = values[16 + channel];
    }
    std::memcpy(out, rows, sizeof(rows));
}

// Without a command nothing happens. Without filter entries the source is placed directly, with a
// report if ahead-of-time drawing was asked for. Otherwise the chain runs inside a pushed state,
// and TransformChanged is set afterwards.
SublayerDrawDesc DrawSublayerWithShaders(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                                         const SublayerShaderDesc& desc, Vec2 size, Vec2 margin)
{
    if (!desc.Command)
        return SublayerDrawDesc{};
    const FilterShader* filter = FilterOf(*desc.Command, desc.ShaderIndex);
    const uint32_t count = filter ? filter->EntryCount() : 0;
    const ExecutorTraceScope trace(TraceFilterChain, target.SceneId, uint32_t(desc.Command->DescriptionValue64));
    if (count == 0) {
        if (desc.AheadOfTime)
            LibraryLogger::LogAssert("Can't do ahead of time rendering when there are no shaders!");
        SublayerPlacement placement;
        placement.TextureId = SampledTextureId(desc.Source);
        placement.Texture = desc.Source.Texture;
        placement.Region = desc.SourceRect;
        placement.Content = desc.DestinationRect;
        placement.RequiresComposition = desc.RequiresComposition;
        ComposeSublayer(target, environment.Host, *desc.Command, placement);
        return SublayerDrawDesc{};
    }
    StateHandler& state = target.Context.State();
    if (!state.PushState())
        return SublayerDrawDesc{};
    FilterChain chain(target, environment, desc, size, margin);
    const SublayerDrawDesc result = chain.Run(filter->Entries(), count);
    state.PopState();
    target.TransformChanged = 1;
    return result;
}

} // namespace mirzel
