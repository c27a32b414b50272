#pragma once

// The pre-pass of one layer's stream: the walker class, its shared helpers
// and the small steps every command family uses. Only CommandPrepass.cpp
// includes it (with the family files), so the walk and its family methods
// stay one unit the compiler inlines across.

#include "backend/PaintKinds.h"
#include "backend/PipelineShaders.h"
#include "execution/DrawReports.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "math/MatrixDecomposition.h"
#include "math/PixelSnapping.h"
#include "math/Rect.h"
#include "math/RectTransform.h"
#include "math/SnappedRectBounds.h"
#include "memory/ThreadScratchScope.h"
#include "path/SharedPathData.h"
#include "prepass/CommandPrepass.h"
#include "prepass/DrawLookups.h"
#include "recording/CommandBufferImpl.h"
#include "recording/RecordedCommandWalker.h"
#include "recording/RecordedCommands.h"
#include "recording/Shader.h"
#include "text/GlyphRun.h"
#include "text/GlyphTracing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr float Tolerance = 0.001f;
constexpr uint32_t GapColorGlyphLayers = 63;
// One 64-bit mask of what was reported: a bit per command type, then the gaps'.
static_assert(RecordedCommandTypeCount <= GapColorGlyphLayers);

Rect SnapBounds(const Rect& r)
{
    const IntRect snapped = SnapRectToPixels(r, 0);
    Rect out{float(snapped.X), float(snapped.Y), r.Z, float(snapped.Width), float(snapped.Height)};
    if (std::fabs(out.Width) <= Tolerance)
        out.Width = 0.0f;
    if (std::fabs(out.Height) <= Tolerance)
        out.Height = 0.0f;
    return out;
}

void ScaleRecordedRect(RecordedRect& r, float s)
{
    r.X *= s;
    r.Y *= s;
    r.Width *= s;
    r.Height *= s;
}

void ScaleCircle(RecordedCircle& c, float s)
{
    c.CenterX *= s;
    c.CenterY *= s;
    c.Z *= s;
    c.Radius *= s;
}

void ScaleRadii(RecordedCornerRadii& r, float s)
{
    r.TopLeft *= s;
    r.TopRight *= s;
    r.BottomRight *= s;
    r.BottomLeft *= s;
}

void ScalePair(RecordedFloat2& p, float s)
{
    p.X *= s;
    p.Y *= s;
}

Rect CircleBox(const RecordedCircle& c)
{
    return Rect{c.CenterX - c.Radius, c.CenterY - c.Radius, c.Z, 2 * c.Radius, 2 * c.Radius};
}

Rect QuadBox(const RecordedPoint (&points)[4], float z)
{
    float minX = points[0].X, maxX = points[0].X, minY = points[0].Y, maxY = points[0].Y;
    for (const RecordedPoint& p : points) {
        minX = std::fmin(minX, p.X);
        maxX = std::fmax(maxX, p.X);
        minY = std::fmin(minY, p.Y);
        maxY = std::fmax(maxY, p.Y);
    }
    return Rect{minX, minY, z, maxX - minX, maxY - minY};
}

// A filter holding a blur, shadow or separate-radii blur before any blend
// mode would be rendered ahead of the layer's batches.
// The first sublayer with the buffer id, through the frame's index when it
// covers the list.
const PrepassSublayer* FindPrepassSublayer(const PrepassEnvironment& env, int32_t bufferId)
{
    if (env.SublayerIndex && env.SublayerIndex->Count() == env.SublayerCount) {
        const int64_t index = env.SublayerIndex->First(uint32_t(bufferId), [](uint32_t) { return true; });
        return index < 0 ? nullptr : &env.Sublayers[index];
    }
    for (uint32_t i = 0; i < env.SublayerCount; ++i) {
        if (env.Sublayers[i].Id == bufferId)
            return &env.Sublayers[i];
    }
    return nullptr;
}

bool NeedsAheadOfTime(const DrawSublayerCommand& r, uint64_t shaderCount)
{
    for (uint64_t i = 0; i < shaderCount; ++i) {
        if (r.ShaderReferences[i] == 0)
            continue;
        const auto* shader = reinterpret_cast<const Shader*>(uintptr_t(r.ShaderReferences[i]));
        if (shader->Type() == ShaderType::BlendMode)
            return false;
        if (shader->Type() != ShaderType::Filter)
            continue;
        const auto* filter = static_cast<const FilterShader*>(shader);
        for (uint32_t e = 0; e < filter->EntryCount(); ++e) {
            const int32_t kind = filter->Entries()[e].Kind;
            if (kind == FilterBlur || kind == FilterDropShadow || kind == FilterOffset)
                return true;
        }
    }
    return false;
}

// A transform under a content scale: the positions it moves to are scaled,
// its rotation and scale are not. Perspective shrinks by the scale; rotation
// terms near 0 are cleaned so the recomposed matrix stays exact.
void ScaleTransformTranslation(RecordedMatrix& recorded, float s)
{
    Matrix4 m;
    std::memcpy(m.M, recorded.Elements, sizeof(m.M));
    Affine2D affine;
    if (To2DAffine(m, affine)) {
        Decomposed2D parts = Decompose2D(affine);
        parts.TranslateX *= s;
        parts.TranslateY *= s;
        m = Compose2D(parts);
    } else {
        Decomposed3D parts;
        if (!Decompose(m, parts))
            return;
        for (float& q : parts.Quaternion) {
            if (std::fabs(q) <= 0.001f)
                q = 0.0f;
        }
        for (float& t : parts.Translate)
            t *= s;
        for (int i = 0; i < 3; ++i)
            parts.Perspective[i] /= s;
        m = Compose(parts);
    }
    std::memcpy(recorded.Elements, m.M, sizeof(m.M));
}

template <class Record> constexpr uint8_t TypeOf()
{
    return uint8_t(Record::Id);
}

// The last clip type before the first clip of a layer.
constexpr uint8_t NoClipYet = 0xff;

template <class Record>
constexpr bool IsShapeRecord =
    std::is_same_v<Record, FillRectCommand> || std::is_same_v<Record, FillHairlineRectCommand> ||
    std::is_same_v<Record, FillCircleCommand> || std::is_same_v<Record, FillRoundedRectCommand> ||
    std::is_same_v<Record, FillEllipseCommand> || std::is_same_v<Record, DrawImageCommand>;

template <class Record>
constexpr bool IsClipRecord =
    std::is_same_v<Record, ResetClipCommand> || std::is_same_v<Record, ClipRectCommand> ||
    std::is_same_v<Record, ClipQuadCommand> || std::is_same_v<Record, ClipRoundedRectCommand> ||
    std::is_same_v<Record, ClipCircleCommand> || std::is_same_v<Record, ClipImageCommand> ||
    std::is_same_v<Record, ClipImageExCommand> || std::is_same_v<Record, ClipRectWithScissorsCommand> ||
    std::is_same_v<Record, ClipPathCommand>;

template <class Record>
constexpr bool IsImageRecord =
    std::is_same_v<Record, DrawImageRepeatedCommand> || std::is_same_v<Record, DrawYUVAImageCommand> ||
    std::is_same_v<Record, DrawImageRoundedCommand> || std::is_same_v<Record, DrawImageRoundedExCommand> ||
    std::is_same_v<Record, DrawImageCircleCommand> || std::is_same_v<Record, DrawImageCircleExCommand> ||
    std::is_same_v<Record, DrawImageEllipseCommand> || std::is_same_v<Record, DrawImageEllipseExCommand> ||
    std::is_same_v<Record, DrawImageRectCommand> || std::is_same_v<Record, DrawImageAtCommand> ||
    std::is_same_v<Record, FillRectWithShaderCommand> || std::is_same_v<Record, FillRectWithRepeatedShaderCommand>;

template <class Record>
constexpr bool IsPathRecord = std::is_same_v<Record, FillPathCommand> || std::is_same_v<Record, StrokePathCommand>;

template <class Record>
constexpr bool IsStructureRecord =
    std::is_same_v<Record, SetTransformCommand> || std::is_same_v<Record, DrawSublayerCommand> ||
    std::is_same_v<Record, ApplyBlurEffectCommand> || std::is_same_v<Record, ApplyBlurEffectInRectCommand> ||
    std::is_same_v<Record, PushMarkerCommand> || std::is_same_v<Record, PopMarkerCommand> ||
    std::is_same_v<Record, DrawCommandBufferCommand>;

class Prepass {
public:
    Prepass(const PrepassEnvironment& environment, const PrepassSource& source, BatchCollection& batches,
            uint64_t (&counts)[FrameDrawCountKinds], Rect layerBounds)
        : m_Env(environment)
        , m_Source(source)
        , m_Batches(batches)
        , m_Counts(counts)
        , m_LayerBounds(layerBounds)
    {
        m_Scale = source.ContentScale;
        m_Scaled = std::fabs(m_Scale - 1.0f) > Tolerance;
        m_Nested = source.NestingDepth > 0;
        m_Adjusted = source.AdjustedLength ? *source.AdjustedLength : 0;
        if (m_Adjusted > source.Length)
            m_Adjusted = 0;
        std::memset(m_Transform.M, 0, sizeof(m_Transform.M));
    }

    PrepassResult Run();

private:
    template <class Record> void Visit(Record& record);

    template <class Record> static TextCommandFields TextFields(const Record& r);

    template <class Record> void FileText(Record& r, const uint8_t* bytes, uint64_t index);

    void ReportDeferred(uint8_t type)
    {
        uint64_t* reported = m_Env.ReportedTypes;
        const uint64_t bit = uint64_t(1) << type;
        if (reported && (*reported & bit))
            return;
        if (reported)
            *reported |= bit;
        LibraryLogger::LogParts(Logging::Error, RecordedCommandName(type), " is not supported yet!");
    }

    // Steps of other parts, reported once per processing call by name; their
    // bits follow the command types'.
    void ReportGap(uint32_t bit, const char* what)
    {
        uint64_t* reported = m_Env.ReportedTypes;
        const uint64_t mask = uint64_t(1) << bit;
        if (reported && (*reported & mask))
            return;
        if (reported)
            *reported |= mask;
        LibraryLogger::LogParts(Logging::Error, what, " is not supported yet!");
    }

    template <class... Kinds> void Count(Kinds... kinds) { (++m_Counts[kinds], ...); }
    void CountCommands() { Count(CountCommandsA, CountCommandsB); }

    float S() const { return m_Scale; }
    bool Rescale() const { return m_Scaled && m_Adjust; }
    void Linearize(RecordedColor& color) const
    {
        if (m_Env.LinearColors && m_Adjust)
            ScaleColorToLinear(true, color);
    }

    // For snapping only: the common scale-translate case takes a shorter path
    // that may differ in the sign of a zero x or y.
    Rect TransformedBounds(const Rect& bounds) const
    {
        Rect out;
        if (m_ScaleTranslate && ScaleTranslateRectBoundsOf(bounds, m_Transform, out))
            return out;
        return TransformRectBounds(bounds, m_Transform);
    }

    // SnapBounds(TransformedBounds(bounds)), in one step when it can be.
    Rect SnappedTransformedBounds(const Rect& bounds) const
    {
        Rect out;
        if (m_ScaleTranslate && ScaleTranslateSnappedBounds(bounds, m_Terms, out))
            return out;
        return SnapBounds(TransformedBounds(bounds));
    }

    void AddTransformedBounds(Rect& bounds)
    {
        if (m_Source.BoundsFixed)
            return;
        bounds = SnappedTransformedBounds(bounds);
        if (m_Nested)
            UnionRect(m_LayerBounds, bounds);
    }

    // AddTransformedBounds of a box a record holds, read straight from the
    // record, whose pairs were written long before (no stalled reads), and
    // written in place: a returned copy read back at once would wait on the
    // vector stores.
    void RecordRectBounds(const RecordedRect& rect, Rect& bounds)
    {
        if (m_FastBounds && ScaleTranslateSnappedBounds(&rect.X, &rect.Width, rect.Z, m_Terms, bounds)) {
            if (m_Nested)
                UnionRect(m_LayerBounds, bounds);
            return;
        }
        bounds = FromRecorded(rect);
        AddTransformedBounds(bounds);
    }

    void RecordCircleBounds(const RecordedCircle& circle, Rect& bounds)
    {
        if (m_FastBounds &&
            ScaleTranslateSnappedCircleBounds(&circle.CenterX, circle.Radius, circle.Z, m_Terms, bounds)) {
            if (m_Nested)
                UnionRect(m_LayerBounds, bounds);
            return;
        }
        bounds = CircleBox(circle);
        AddTransformedBounds(bounds);
    }

    void AddClipBounds(uint32_t clipValue, BatchItem& item)
    {
        item.ClipBounds = SnappedTransformedBounds(item.Bounds);
        if (!m_Nested || clipValue == 1)
            return;
        if (IsRectEmpty(m_ClipCoverage))
            m_ClipCoverage = IsRectEmpty(m_Scissor) ? m_LayerBounds : IntersectRect(m_LayerBounds, m_Scissor);
        UnionRect(m_ClipCoverage, item.ClipBounds);
    }

    // The fix-up of command `index`, when the cursor is on it.
    const OwnClipEntry* TakeFixup(uint64_t index)
    {
        if (m_FixupCursor >= m_Source.FixupCount || m_Source.Fixups[m_FixupCursor].RecordIndex != index)
            return nullptr;
        return &m_Source.Fixups[m_FixupCursor++];
    }

    void ApplyFixup(uint64_t index, RecordedRect& rect, RecordedRect* source = nullptr)
    {
        const OwnClipEntry* fixup = TakeFixup(index);
        if (!fixup || !m_Adjust)
            return;
        const Rect local = ScissorFixupToLocal(*fixup, m_Scale, m_Scaled);
        Rect clipped = IntersectRect(FromRecorded(rect), local);
        clipped.Z = rect.Z;
        if (source)
            *source = ClipSourceWithDestination(*source, rect, ToRecorded(clipped));
        rect = ToRecorded(clipped);
    }

    void SetPaintExtra(BatchItem& item, int32_t paintExtra)
    {
        if (paintExtra != PaintExtraNone) {
            item.PaintExtra = paintExtra;
            item.Overrides |= OverridePaintExtra;
        }
    }

    // Image rows: texture and tag from the image's record (left as they are
    // for a missing image), the premultiplication rule on the key's paint
    // kind.
    int32_t LookUpImage(int32_t imageId, int32_t paintKind, int32_t& texture, uint64_t& tag)
    {
        // Images do not change while the buffer is walked: an image found
        // for the previous command is not looked up again.
        if (!m_ImageCached || m_CachedImageId != imageId) {
            PrepassImage image;
            if (!m_Env.FindImage || !m_Env.FindImage(m_Env.User, imageId, image))
                return paintKind;
            m_CachedImage = image;
            m_CachedImageId = imageId;
            m_ImageCached = true;
        }
        const PrepassImage& image = m_CachedImage;
        texture = image.TextureId;
        tag = image.Tag;
        return (!image.Premultiplied && paintKind == PaintKindSourceOver) ? PaintKindUnpremultipliedSourceOver
                                                                          : paintKind;
    }

    int32_t LookUpImage(BatchItem& item, int32_t imageId, int32_t paintKind)
    {
        item.Overrides |= OverrideTextures | OverrideSamplers;
        return LookUpImage(imageId, paintKind, item.Textures[0], item.TextureTag);
    }

    template <class Record> ShapeBatchFields PrepareShape(Record& r, uint64_t index);

    template <class Record> void FileShape(Record& record, uint8_t* bytes, uint64_t index);

    bool JoinImageRun(DrawImageCommand& r, uint8_t* bytes, uint64_t index);

    void PlaceImage(DrawImageCommand& r, uint64_t index, Rect& bounds);

    void KeepImageRun(const DrawImageCommand& r, uint64_t index, const ShapeBatchFields& fields);

    int32_t Sampler(int32_t sampling)
    {
        if (!m_Env.GetSampler)
            return -1;
        return m_Env.GetSampler(m_Env.User, sampling == 0 ? 1u : 0u, 2u, 2u);
    }

    // The key tables do not change during the walk, and runs of one shape
    // and paint kind are the common case: the last key is kept.
    uint32_t Shape(uint32_t index, int32_t paintKind)
    {
        if (index != m_ShapeKeyIndex || paintKind != m_ShapeKeyPaintKind) {
            m_ShapeKey = ShapeKey(m_Env.Keys, index, paintKind);
            m_ShapeKeyIndex = index;
            m_ShapeKeyPaintKind = paintKind;
        }
        return m_ShapeKey;
    }

    // The image-filled shapes share everything after their own scaling: the
    // "Ex" forms draw one at a time, the others join a composite batch.
    template <class Record, class Counter>
    void FinishImageShape(const Record& r, BatchItem& item, const Rect& bounds, uint32_t shader, bool ex,
                          Counter counter)
    {
        item.Bounds = bounds;
        AddTransformedBounds(item.Bounds);
        const int32_t kind = LookUpImage(item, r.ImageId, r.PaintKind);
        item.Samplers[0] = Sampler(r.Sampling);
        item.PipelineKey = Shape(shader, kind);
        if (ex)
            item.BatchMode = BatchStandalone;
        else
            item.CompositeBatch = 1;
        Count(counter);
        CountCommands();
    }
    uint32_t Direct(uint32_t index, int32_t paintKind) const { return DirectKey(m_Env.Keys, index, paintKind); }

    void MakeClipItem(BatchItem& item, uint32_t plain, uint32_t aa, int32_t clipValue, RecordedCommandType clipType)
    {
        item.PipelineKey = ClipKey(m_Env.Keys, m_Env.AaClipping ? aa : plain, uint32_t(clipValue) & 7);
        item.BatchMode = BatchStandalone;
        item.WritesColour = 0;
        item.AppliesState = m_Env.AaClipping ? 0 : 1;
        item.AaClip = m_Env.AaClipping ? 1 : 0;
        AddClipBounds(uint32_t(clipValue), item);
        m_LastClipType = uint8_t(clipType);
    }

    template <class Record> bool Fill(Record& r, BatchItem& item);
    template <class Record> bool FillShape(Record& r, BatchItem& item);
    template <class Record> bool FillClip(Record& r, BatchItem& item);
    template <class Record> bool FillImage(Record& r, BatchItem& item);
    template <class Record> bool FillStructure(Record& r, BatchItem& item);
    bool FillPath(FillPathCommand& r, BatchItem& item);
    bool FillPath(StrokePathCommand& r, BatchItem& item);
    SharedPathData* PathAt(uint64_t index) const
    {
        return index < m_Source.PathCount ? m_Source.Paths[index] : nullptr;
    }
    // Asks for the tessellation; on success the item takes its bounds and
    // the layer a span naming it.
    bool TessellateForItem(SharedPathData& path, uint64_t pathIndex, const TessellationRequest& request,
                           BatchItem& item, PathBuffers& buffers);
    // Method 4: the fill's shape fits an atlas cell at its scale.
    bool FitsPathAtlas(const SharedPathData& path, const FillPathCommand& r) const;
    // The atlas draws the fill: a quad over its bounds grown by a pixel.
    bool FileAtlasFill(const FillPathCommand& r, BatchItem& item, SharedPathData& path);
    // The clip's shape for its executor: a span under the item's
    // tessellation id. Without one the clip applies no shape.
    void TessellateClipPath(const ClipPathCommand& r, BatchItem& item);

    void ApplyTransform(SetTransformCommand& r);

    void SettleLayerBounds();

    void LayoutSublayerBatches(SetTransformCommand& r, const DrawSublayerCommand& sublayer);

    const PrepassEnvironment& m_Env;
    const PrepassSource& m_Source;
    BatchCollection& m_Batches;
    uint64_t (&m_Counts)[FrameDrawCountKinds];
    Rect m_LayerBounds;
    float m_Scale = 1.0f;
    bool m_Scaled = false;
    bool m_Nested = false;
    bool m_WindsStencil = false;
    bool m_Adjust = true;
    uint64_t m_Adjusted = 0;
    uint64_t m_Index = 0;
    Matrix4 m_Transform;
    bool m_ScaleTranslate = false;         // of m_Transform, tested once per transform
    ScaleTranslateTerms m_Terms{};         // of m_Transform when m_ScaleTranslate
    bool m_FastBounds = false;             // shape bounds may take the fused path
    uint32_t m_ShapeKeyIndex = UINT32_MAX; // none yet
    int32_t m_ShapeKeyPaintKind = 0;
    uint32_t m_ShapeKey = 0;
    bool m_ImageCached = false;
    int32_t m_CachedImageId = 0;
    PrepassImage m_CachedImage;
    struct ImageRun {
        uint64_t NextIndex = UINT64_MAX; // the command that may join; none
        uint32_t BatchCount = 0;
        int32_t ImageId = 0;
        int32_t PaintKind = 0;
        int32_t Sampling = 0;
        int32_t PaintExtra = 0;
        ShapeBatchFields Fields;
    } m_ImageRun;
    std::string_view m_Marker;
    uint64_t m_FixupCursor = 0;
    uint8_t m_LastClipType = NoClipYet;
    Rect m_ClipCoverage{};
    Rect m_Scissor{};
    Rect m_ScissorCoverage{};
    Rect m_LastScissorBounds{};
};

} // namespace
} // namespace mirzel
