#include "prepass/CommandPrepass.h"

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

using Logging::LibraryLogger;

namespace {

constexpr float Tolerance = 0.001f;
constexpr uint32_t GapColorGlyphLayers = 63;

Rect ToRect(const RecordedRect& r)
{
    return Rect{r.X, r.Y, r.Z, r.Width, r.Height};
}

RecordedRect ToRecorded(const Rect& r)
{
    return RecordedRect{r.X, r.Y, r.Z, r.Width, r.Height};
}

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

    PrepassResult Run()
    {
        PrepassResult result;
        const RecordWalkResult walk = WalkRecordedCommands(
            m_Source.Data, m_Source.Length,
            [](uint8_t type) {
                if (IsRetiredRecordedCommand(type) && !IsRetiredAsUnknown(type)) {
                    LibraryLogger::LogAssert("This command no longer exists!");
                    return RecordWalkEnd::RetiredType;
                }
                LibraryLogger::LogError("Encountered unknown recorded command - aborting command batching!");
                return RecordWalkEnd::UnknownType;
            },
            [&](auto& record) { Visit(record); });
        // Every record before where the walk stopped has been adjusted.
        if (m_Source.AdjustedLength && walk.Offset > m_Adjusted)
            *m_Source.AdjustedLength = walk.Offset;
        result.WindsStencil = m_WindsStencil;
        if (walk.End != RecordWalkEnd::Complete) {
            result.Aborted = true;
            result.LayerBounds = m_LayerBounds;
            return result;
        }
        SettleLayerBounds();
        result.LayerBounds = m_LayerBounds;
        return result;
    }

private:
    template <class Record> void Visit(Record& record)
    {
        constexpr uint8_t type = TypeOf<Record>();
        auto* bytes = reinterpret_cast<uint8_t*>(&record);
        m_Adjust = uint64_t(bytes - m_Source.Data) >= m_Adjusted;
        const uint64_t index = m_Index++;
        if constexpr (std::is_same_v<Record, DrawTextRunCommand> || std::is_same_v<Record, DrawTextCommand>) {
            FileText(record, bytes, index);
            return;
        }
        if constexpr (IsShapeRecord<Record>) {
            FileShape(record, bytes, index);
        } else {
            if constexpr (std::is_same_v<Record, SetTransformCommand>) {
                // Most transforms join the last batch: no item for those.
                if (JoinTransformToLastBatch(m_Batches, bytes)) {
                    ApplyTransform(record);
                    return;
                }
            }
            BatchItem item;
            item.Init(type, bytes);
            bool insert = Fill(record, item);
            if (insert)
                InsertBatchItem(m_Batches, m_Marker, item, m_Env.AaClipping);
            item.Release();
        }
    }

    template <class Record> static TextCommandFields TextFields(const Record& r)
    {
        TextCommandFields f{};
        f.PaintKind = r.PaintKind;
        f.X = r.X;
        f.Y = r.Y;
        f.Z = r.Z;
        std::memcpy(f.Color, &r.Color, sizeof(f.Color));
        f.Size = r.Size;
        f.GlyphIdFlag = r.TextEncoding;
        f.TypefaceId = uint32_t(r.StyleValue52);
        f.TextOffset = r.TextOffset;
        f.TextLength = r.TextLength;
        f.PositionsGiven = r.HasGlyphData;
        f.ColorGlyphOverride = r.StyleByte40;
        f.PositionIndex = r.FirstGlyph;
        f.Carried = int32_t(r.GlyphCount);
        if constexpr (std::is_same_v<Record, DrawTextCommand>) {
            f.DistanceFieldChoice = r.TextKind;
            std::memcpy(f.OutlineColor, &r.OutlineColor, sizeof(f.OutlineColor));
            f.OutlineWidth = r.OutlineWidth;
        } else {
            f.DistanceFieldChoice = r.StyleValue68;
        }
        return f;
    }

    // One item a run: each its own text draw, keyed by its method.
    template <class Record> void FileText(const Record& r, const uint8_t* bytes, uint64_t index)
    {
        constexpr uint8_t type = TypeOf<Record>();
        Count(CountTextRunsA, CountTextRunsB, CountCommandsA, CountCommandsB);
        const OwnClipEntry* fixup = TakeFixup(index);
        const PrepassText* text = m_Env.Text;
        // A scene always gives text its fonts and lists (a library does not
        // start without its font manager); only a pre-pass run on its own
        // (the tests) has none.
        if (!text || !text->Lists) {
            ReportDeferred(type);
            return;
        }
        ThreadScratchScope scratch;
        const TextCommandFields fields = TextFields(r);
        std::optional<TextRunTraceScope> trace;
        if (fields.TextLength != 0)
            trace.emplace(text->SceneId, uint32_t(std::min<uint64_t>(fields.TextLength, UINT32_MAX)));
        GlyphRunRequest request;
        if (!ResolveTextRun(*text, m_Source.Text, fields, request))
            return;
        GlyphRunPointers runs;
        GlyphDrawer::RasterizeMissingGlyphs(text->UploadOwner, runs, request);
        for (GlyphRun* run : runs) {
            // Colour glyphs draw their layers into an internal layer of
            // their atlas texture; without one their work is given up (the
            // glyphs stay transparent). A scene always gives the layers: only
            // a pre-pass run on its own (the tests) has none.
            if (text->ColorGlyphs)
                text->ColorGlyphs->FileColorGlyphs(*run);
            else if (ReleaseColorGlyphWork(*run))
                ReportGap(GapColorGlyphLayers, "Colour glyph layers");
            if (fixup)
                ClipGlyphRun(*run, ScissorFixupToLocal(*fixup, m_Scale, m_Scaled));
            if (run->First == run->End)
                continue;
            const uint32_t shader = TextPipelineShader(*run);
            const uint32_t collection = AppendTextDraw(*text->Lists, run);
            if (collection == 0)
                continue;
            BatchItem item;
            item.Init(type, bytes);
            item.PipelineKey = Shape(shader, r.PaintKind);
            item.CollectionIndex = (uint64_t(collection & 0xFFFF) << 8) | 1;
            item.Bounds = Rect{run->Bounds[0], run->Bounds[1], run->Bounds[2], run->Bounds[3], run->Bounds[4]};
            AddTransformedBounds(item.Bounds);
            item.Overrides = OverrideGlyphCount | OverrideTextures;
            item.GlyphCount = uint64_t(run->End - run->First);
            item.Textures[TextAtlasSlot(*run)] = run->AtlasTextureId;
            item.CompositeBatch = 1;
            InsertBatchItem(m_Batches, m_Marker, item, m_Env.AaClipping);
            item.Release();
        }
    }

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
        bounds = ToRect(rect);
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
        Rect clipped = IntersectRect(ToRect(rect), local);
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
        return (!image.Premultiplied && paintKind == 3) ? 13 : paintKind;
    }

    int32_t LookUpImage(BatchItem& item, int32_t imageId, int32_t paintKind)
    {
        item.Overrides |= OverrideTextures | OverrideSamplers;
        return LookUpImage(imageId, paintKind, item.Textures[0], item.TextureTag);
    }

    // The plain shapes and images: prepared once, then joined to the last
    // batch directly when they can be, without building an item.
    template <class Record> ShapeBatchFields PrepareShape(Record& r, uint64_t index)
    {
        const float s = S();
        ShapeBatchFields fields;
        if constexpr (std::is_same_v<Record, FillRectCommand> || std::is_same_v<Record, FillHairlineRectCommand>) {
            if (Rescale())
                ScaleRecordedRect(r.Rect, s);
            ApplyFixup(index, r.Rect);
            Linearize(r.Color);
            RecordRectBounds(r.Rect, fields.Bounds);
            fields.PipelineKey = Shape(std::is_same_v<Record, FillRectCommand> ? RectPipeline : HairlineRectPipeline, r.PaintKind);
            fields.PaintExtra = r.PaintExtra;
            Count(CountRects);
        } else if constexpr (std::is_same_v<Record, FillCircleCommand>) {
            if (Rescale())
                ScaleCircle(r.Circle, s);
            Linearize(r.Color);
            RecordCircleBounds(r.Circle, fields.Bounds);
            fields.PipelineKey = Shape(CirclePipeline, r.PaintKind);
            Count(CountEllipses);
        } else if constexpr (std::is_same_v<Record, FillRoundedRectCommand>) {
            if (Rescale()) {
                ScaleRecordedRect(r.Rect, s);
                ScaleRadii(r.Radii, s);
            }
            Linearize(r.Color);
            RecordRectBounds(r.Rect, fields.Bounds);
            fields.PipelineKey = Shape(RoundedRectPipeline, r.PaintKind);
            Count(CountRoundedRects);
        } else if constexpr (std::is_same_v<Record, FillEllipseCommand>) {
            if (Rescale())
                ScaleRecordedRect(r.Bounds, s);
            Linearize(r.Color);
            RecordRectBounds(r.Bounds, fields.Bounds);
            fields.PipelineKey = Shape(EllipsePipeline, r.PaintKind);
            Count(CountEllipses);
        } else {
            static_assert(std::is_same_v<Record, DrawImageCommand>);
            PlaceImage(r, index, fields.Bounds);
            fields.Textured = true;
            const int32_t kind = LookUpImage(r.ImageId, r.PaintKind, fields.Texture, fields.TextureTag);
            fields.Sampler = r.Sampling == 0 ? m_Env.LinearClampSampler : m_Env.PointClampSampler;
            fields.PipelineKey = Shape(TexturedQuadPipeline, kind);
            fields.PaintExtra = r.PaintExtra;
            Count(CountRects);
        }
        CountCommands();
        return fields;
    }

    template <class Record> void FileShape(Record& record, uint8_t* bytes, uint64_t index)
    {
        constexpr uint8_t type = TypeOf<Record>();
        if constexpr (std::is_same_v<Record, DrawImageCommand>) {
            if (JoinImageRun(record, bytes, index))
                return;
        }
        const ShapeBatchFields fields = PrepareShape(record, index);
        if (JoinLastBatch(m_Batches, m_Marker, bytes, fields)) {
            if constexpr (std::is_same_v<Record, DrawImageCommand>)
                KeepImageRun(record, index, fields);
            return;
        }
        if (JoinRecentBatch(m_Batches, m_Marker, bytes, fields))
            return;
        BatchItem item;
        item.Init(type, bytes);
        fields.ApplyTo(item);
        InsertBatchItem(m_Batches, m_Marker, item, m_Env.AaClipping);
        item.Release();
    }

    // An image right after one that joined the last batch with the same
    // image, paint and sampling: the first step of the join rule took that
    // one, and nothing it tests has changed since (the batch's key, slots,
    // tag and paint extra are as that join left them), so its decision is
    // kept and the image joins the last batch with the run's fields and its
    // own bounds; the image, sampler and key lookups are skipped.
    bool JoinImageRun(DrawImageCommand& r, uint8_t* bytes, uint64_t index)
    {
        const ImageRun& run = m_ImageRun;
        if (run.NextIndex != index || run.BatchCount != m_Batches.Count || r.ImageId != run.ImageId ||
            r.PaintKind != run.PaintKind || r.Sampling != run.Sampling || r.PaintExtra != run.PaintExtra ||
            !m_Env.ImageRunJoins)
            return false;
        ShapeBatchFields fields = run.Fields;
        PlaceImage(r, index, fields.Bounds);
        Count(CountRects);
        CountCommands();
        const uint32_t last = m_Batches.Count - 1;
        JoinShape(m_Batches, BatchJoin{last, m_Batches.Items[last].CarriedTransform}, m_Marker, bytes, fields);
        m_ImageRun.NextIndex = index + 1;
        return true;
    }

    // An image's destination scaled, fixed up and bounded, as every image
    // command takes it.
    void PlaceImage(DrawImageCommand& r, uint64_t index, Rect& bounds)
    {
        if (Rescale())
            ScaleRecordedRect(r.Destination, S());
        ApplyFixup(index, r.Destination, &r.Source);
        RecordRectBounds(r.Destination, bounds);
    }

    // After an image joined the last batch: the next command may continue
    // the run. Only a found image counts (a missing one is looked up, and
    // reported, every time).
    void KeepImageRun(const DrawImageCommand& r, uint64_t index, const ShapeBatchFields& fields)
    {
        if (!m_ImageCached || m_CachedImageId != r.ImageId) {
            m_ImageRun.NextIndex = UINT64_MAX;
            return;
        }
        m_ImageRun = ImageRun{index + 1, m_Batches.Count, r.ImageId, r.PaintKind, r.Sampling, r.PaintExtra, fields};
    }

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

    void ApplyTransform(SetTransformCommand& r)
    {
        // Rescaled in place once: the adjusted length keeps later
        // processings of the buffer from compounding the scale.
        if (Rescale()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
            const uint64_t next = uint64_t(bytes - m_Source.Data) + sizeof(SetTransformCommand);
            if (next + sizeof(DrawSublayerCommand) <= m_Source.Length &&
                m_Source.Data[next] == TypeOf<DrawSublayerCommand>()) {
                DrawSublayerCommand sublayer;
                std::memcpy(&sublayer, m_Source.Data + next, sizeof(sublayer));
                LayoutSublayerBatches(r, sublayer);
            } else {
                ScaleTransformTranslation(r.Matrix, m_Scale);
            }
        }
        std::memcpy(m_Transform.M, r.Matrix.Elements, sizeof(m_Transform.M));
        m_ScaleTranslate = IsFiniteScaleTranslate(m_Transform);
        if (m_ScaleTranslate)
            m_Terms = PrepareScaleTranslate(m_Transform);
        m_FastBounds = m_ScaleTranslate && !m_Source.BoundsFixed;
    }

    void SettleLayerBounds();

    // A transform placing a sublayer: the sublayer's content keeps its own
    // units, so the whole placement is scaled, and with it the sublayer's
    // layer-to-parent matrix. Runs once per recorded transform (the caller
    // rescales each record once), so a second processing does not compound.
    void LayoutSublayerBatches(SetTransformCommand& r, const DrawSublayerCommand& sublayer)
    {
        const PrepassSublayer* layer = FindPrepassSublayer(m_Env, sublayer.SublayerBufferId);
        if (!layer) {
            LibraryLogger::LogAssert("Cannot find layer batch for a sublayer");
            return;
        }
        if (layer->Buffer && layer->Buffer->IsScaled())
            return;
        Matrix4 scale;
        scale.M[0] = m_Scale;
        scale.M[5] = m_Scale;
        scale.M[10] = m_Scale;
        Matrix4 recorded;
        std::memcpy(recorded.M, r.Matrix.Elements, sizeof(recorded.M));
        Matrix4 scaled;
        MultiplyMatrix4x4(scaled, scale, recorded);
        std::memcpy(r.Matrix.Elements, scaled.M, sizeof(scaled.M));
        if (layer->Buffer) {
            Matrix4 placement;
            MultiplyMatrix4x4(placement, scale, layer->Buffer->SublayerMatrix());
            layer->Buffer->ReplaceSublayerMatrix(placement);
        }
    }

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

// Quads, clears and strokes: composite draws of their shape's key.
template <class Record> bool Prepass::FillShape(Record& r, BatchItem& item)
{
    [[maybe_unused]] const float s = S();
    if constexpr (std::is_same_v<Record, FillQuadCommand>) {
        if (Rescale()) {
            for (RecordedPoint& p : r.Points) {
                p.X *= s;
                p.Y *= s;
                p.Z *= s;
            }
        }
        Linearize(r.Color);
        item.Bounds = QuadBox(r.Points, 0.0f);
        AddTransformedBounds(item.Bounds);
        item.PipelineKey = Shape(RectPipeline, r.PaintKind);
        item.CompositeBatch = 1;
        SetPaintExtra(item, r.PaintExtra);
        Count(CountQuads);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClearCommand>) {
        Linearize(r.Color);
        item.PipelineKey = m_Env.Keys.VertexShaders[0] | ClearKeyBits;
        item.BatchMode = BatchStandalone;
        CountCommands();
    } else if constexpr (std::is_same_v<Record, StrokeRectCommand> || std::is_same_v<Record, StrokeEllipseCommand>) {
        RecordedRect& rect = [&]() -> RecordedRect& {
            if constexpr (std::is_same_v<Record, StrokeRectCommand>)
                return r.Rect;
            else
                return r.Bounds;
        }();
        if (Rescale()) {
            ScaleRecordedRect(rect, s);
            r.StrokeWidth *= s;
        }
        Linearize(r.Color);
        const float w = r.StrokeWidth;
        item.Bounds = Rect{rect.X - w / 2, rect.Y - w / 2, rect.Z, rect.Width + w, rect.Height + w};
        AddTransformedBounds(item.Bounds);
        const bool isRect = std::is_same_v<Record, StrokeRectCommand>;
        item.PipelineKey = Shape(isRect ? RectPipeline : StrokedEllipsePipeline, r.PaintKind);
        item.CompositeBatch = 1;
        Count(isRect ? CountStrokedRects : CountStrokedEllipses);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, StrokeCircleCommand>) {
        if (Rescale()) {
            ScaleCircle(r.Circle, s);
            r.StrokeWidth *= s;
        }
        Linearize(r.Color);
        const RecordedCircle& c = r.Circle;
        const float w = r.StrokeWidth;
        // The box is 2r + 2w across: wider than the stroke needs, as drawn.
        item.Bounds = Rect{c.CenterX - c.Radius - w / 2, c.CenterY - c.Radius - w / 2, c.Z, 2 * c.Radius + 2 * w,
                           2 * c.Radius + 2 * w};
        AddTransformedBounds(item.Bounds);
        item.PipelineKey = Shape(StrokedCirclePipeline, r.PaintKind);
        item.CompositeBatch = 1;
        Count(CountStrokedEllipses);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, StrokeRoundedRectCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Rect, s);
            ScaleRadii(r.Radii, s);
            r.StrokeWidth *= s;
        }
        Linearize(r.Color);
        item.Bounds = ToRect(r.Rect);
        AddTransformedBounds(item.Bounds);
        item.PipelineKey = Shape(StrokedRoundedRectPipeline, r.PaintKind);
        item.CompositeBatch = 1;
        Count(CountStrokedRoundedRects);
        CountCommands();
    } else {
        return false;
    }
    return true;
}

// Clips: standalone items of a clip key whose bounds feed the clip coverage;
// the last clip type is kept for the scissor clips that repeat it.
template <class Record> bool Prepass::FillClip(Record& r, BatchItem& item)
{
    [[maybe_unused]] const float s = S();
    if constexpr (std::is_same_v<Record, ResetClipCommand>) {
        m_ClipCoverage = Rect{};
        item.PipelineKey = m_Env.Keys.VertexShaders[0] | ClearKeyBits;
        item.BatchMode = BatchStandalone;
        item.WritesColour = 0;
        item.AppliesState = 0;
        m_LastClipType = uint8_t(ResetClipCommand::Id);
    } else if constexpr (std::is_same_v<Record, ClipRectCommand>) {
        if (Rescale())
            ScaleRecordedRect(r.Rect, s);
        item.Bounds = ToRect(r.Rect);
        MakeClipItem(item, 9, 61, r.ClipValue, Record::Id);
        Count(CountRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipQuadCommand>) {
        if (Rescale()) {
            for (RecordedPoint& p : r.Points) {
                p.X *= s;
                p.Y *= s;
                p.Z *= s;
            }
        }
        item.Bounds = QuadBox(r.Points, 0.0f);
        MakeClipItem(item, 9, 61, r.ClipValue, Record::Id);
        Count(CountQuads);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipRoundedRectCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Rect, s);
            ScaleRadii(r.Radii, s);
        }
        item.Bounds = ToRect(r.Rect);
        MakeClipItem(item, 10, 62, r.ClipValue, Record::Id);
        Count(CountRoundedRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipCircleCommand>) {
        if (Rescale())
            ScaleCircle(r.Circle, s);
        item.Bounds = CircleBox(r.Circle);
        MakeClipItem(item, 11, 62, r.ClipValue, Record::Id);
        Count(CountEllipses);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipImageCommand> || std::is_same_v<Record, ClipImageExCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Target, s);
            if constexpr (std::is_same_v<Record, ClipImageExCommand>)
                ScalePair(r.RepeatScale, s); // the pair at +56
        }
        item.Bounds = ToRect(r.Target);
        constexpr bool ex = std::is_same_v<Record, ClipImageExCommand>;
        MakeClipItem(item, 12, 63, r.ClipValue, Record::Id);
        Count(CountRects);
        if (ex)
            Count(CountPatternRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ClipPathCommand>) {
        // The path's own bounds, scaled as its tessellation will be; an index
        // outside the buffer's paths clips with an empty shape.
        Rect bounds{};
        if (r.PathIndex < m_Source.PathCount && m_Source.Paths[r.PathIndex])
            bounds = m_Source.Paths[r.PathIndex]->GetBounds();
        bounds.X *= r.TessellationScale.X;
        bounds.Width *= r.TessellationScale.X;
        bounds.Y *= r.TessellationScale.Y;
        bounds.Height *= r.TessellationScale.Y;
        item.Bounds = bounds;
        MakeClipItem(item, 13, 64, r.ClipValue, Record::Id);
        TessellateClipPath(r, item);
    } else if constexpr (std::is_same_v<Record, ClipRectWithScissorsCommand>) {
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
        Rect rect = ToRect(r.Scissor);
        if (NearlyEqualRect(rect, DefaultScissor)) {
            m_Scissor = Rect{};
            item.ClipBounds = DefaultScissor;
        } else {
            if (Rescale()) {
                ScaleRecordedRect(r.Scissor, s);
                rect = ToRect(r.Scissor);
            }
            item.ClipBounds = SnapBounds(rect);
            if (m_Nested) {
                if (IsRectEmpty(m_ScissorCoverage))
                    m_ScissorCoverage =
                        IsRectEmpty(m_Scissor) ? m_LayerBounds : IntersectRect(m_LayerBounds, m_Scissor);
                UnionRect(m_ScissorCoverage, item.ClipBounds);
            }
            m_Scissor = item.ClipBounds;
        }
        if (m_LastClipType == uint8_t(ClipRectWithScissorsCommand::Id) &&
            NearlyEqualRect(item.ClipBounds, m_LastScissorBounds))
            return false;
        m_LastScissorBounds = item.ClipBounds;
        m_LastClipType = uint8_t(ClipRectWithScissorsCommand::Id);
    } else {
        return false;
    }
    return true;
}

// Image draws other than the plain one: their destination scaled, their
// texture and sampler looked up.
template <class Record> bool Prepass::FillImage(Record& r, BatchItem& item)
{
    [[maybe_unused]] const float s = S();
    if constexpr (std::is_same_v<Record, FillRectWithShaderCommand>) {
        // The reference is the address of a shader the buffer holds.
        auto* shader = reinterpret_cast<Shader*>(uintptr_t(r.ShaderReference));
        if (!shader)
            return false;
        if (Rescale()) {
            ScaleRecordedRect(r.Rect, s);
            if (shader)
                ScaleShader(*shader, s);
        }
        item.Bounds = ToRect(r.Rect);
        AddTransformedBounds(item.Bounds);
        int32_t pipeline = shader ? PipelineShaderIndexOfType(shader->Type()) : -1;
        if (r.MaskImageId != -1)
            pipeline = MaskedShaderPipeline(pipeline);
        int32_t kind = r.PaintKind;
        if (shader && shader->Type() == ShaderType::Texture && (pipeline == 45 || pipeline == 46)) {
            const int32_t imageId = static_cast<const ShaderTexture*>(shader)->Description().ImageId;
            PrepassImage image;
            if (m_Env.FindImage && m_Env.FindImage(m_Env.User, imageId, image) && !image.Premultiplied) {
                if (pipeline == 46)
                    ReportMaskingNonPremultipliedImage();
                else if (kind == 3)
                    kind = 13;
            }
        }
        if (pipeline >= 0)
            item.PipelineKey = Direct(uint32_t(pipeline), kind);
        item.BatchMode = BatchStandalone;
        Count(CountRects, CountPatternRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, FillRectWithRepeatedShaderCommand>) {
        auto* shader = reinterpret_cast<Shader*>(uintptr_t(r.ShaderReference));
        if (!shader)
            return false;
        if (Rescale()) {
            // Tiles grow with the rectangle; the pattern's own rectangle,
            // origin and size stay in pattern units.
            ScaleRecordedRect(r.Rect, s);
            ScalePair(r.PatternValueB, s);
            ScaleShader(*shader, s);
        }
        item.Bounds = ToRect(r.Rect);
        AddTransformedBounds(item.Bounds);
        int32_t pipeline = PipelineShaderIndexOfType(shader->Type());
        if (r.MaskImageId != -1)
            pipeline = MaskedShaderPipeline(pipeline);
        if (pipeline >= 0)
            item.PipelineKey = Direct(uint32_t(pipeline), r.PaintKind);
        item.BatchMode = BatchStandalone;
        Count(CountRects, CountPatternRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, DrawImageRepeatedCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Destination, s);
            ScalePair(r.RepeatScale, s);
        }
        item.Bounds = ToRect(r.Destination);
        AddTransformedBounds(item.Bounds);
        const int32_t kind = LookUpImage(item, r.ImageId, r.PaintKind);
        item.Samplers[0] = Sampler(r.Sampling);
        item.PipelineKey = Direct(7, kind);
        item.CompositeBatch = 1;
        SetPaintExtra(item, r.PaintExtra);
        Count(CountRects, CountPatternRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, DrawYUVAImageCommand>) {
        item.Bounds = ToRect(r.Destination);
        AddTransformedBounds(item.Bounds);
        item.PipelineKey = Direct(r.ImageA == -1 ? 49 : 50, r.PaintKind);
        item.BatchMode = BatchStandalone;
        Count(CountRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, DrawImageRoundedCommand> ||
                         std::is_same_v<Record, DrawImageRoundedExCommand>) {
        constexpr bool ex = std::is_same_v<Record, DrawImageRoundedExCommand>;
        if (Rescale()) {
            ScaleRecordedRect(r.Destination, s);
            ScaleRadii(r.Radii, s);
            if constexpr (ex)
                ScalePair(r.RepeatScale, s);
        }
        FinishImageShape(r, item, ToRect(r.Destination), ex ? ImageRoundedRectExPipeline : ImageRoundedRectPipeline, ex, CountRoundedRects);
    } else if constexpr (std::is_same_v<Record, DrawImageCircleCommand> ||
                         std::is_same_v<Record, DrawImageCircleExCommand>) {
        constexpr bool ex = std::is_same_v<Record, DrawImageCircleExCommand>;
        if (Rescale())
            ScaleCircle(r.Destination, s);
        FinishImageShape(r, item, CircleBox(r.Destination), ex ? ImageCircleExPipeline : ImageCirclePipeline, ex, CountEllipses);
    } else if constexpr (std::is_same_v<Record, DrawImageEllipseCommand> ||
                         std::is_same_v<Record, DrawImageEllipseExCommand>) {
        constexpr bool ex = std::is_same_v<Record, DrawImageEllipseExCommand>;
        if (Rescale())
            ScaleRecordedRect(r.Destination, s);
        FinishImageShape(r, item, ToRect(r.Destination), ex ? ImageEllipseExPipeline : ImageEllipsePipeline, ex, CountEllipses);
    } else if constexpr (std::is_same_v<Record, DrawImageRectCommand>) {
        if (Rescale())
            ScaleRecordedRect(r.Destination, s);
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
        Count(CountRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, DrawImageAtCommand>) {
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
        Count(CountRects);
        CountCommands();
    } else {
        return false;
    }
    return true;
}

// Transforms, sublayers, effects, markers and nested buffers: the items
// that change state or nest rather than draw.
template <class Record> bool Prepass::FillStructure(Record& r, BatchItem& item)
{
    [[maybe_unused]] const float s = S();
    if constexpr (std::is_same_v<Record, SetTransformCommand>) {
        ApplyTransform(r);
        item.CompositeBatch = 1;
        item.AppliesState = 0;
    } else if constexpr (std::is_same_v<Record, DrawSublayerCommand>) {
        const uint64_t shaderCount = r.ShaderCount < 3 ? r.ShaderCount : 3;
        uint32_t pipeline = 7;
        Matrix4 matrix = m_Transform;
        if (shaderCount == 1 && r.ShaderReferences[0] != 0) {
            // The reference is the address of a shader the buffer holds.
            const auto* shader = reinterpret_cast<const Shader*>(uintptr_t(r.ShaderReferences[0]));
            if (uint32_t(shader->Type()) <= 5) {
                pipeline = uint32_t(MaskedShaderPipeline(PipelineShaderIndexOfType(shader->Type())));
                std::memcpy(matrix.M, r.ParentTransform.Elements, sizeof(matrix.M));
            }
        }
        item.PipelineKey = Direct(pipeline, r.PaintKind);
        item.BatchMode = BatchStandalone;
        if (Rescale()) {
            // The sublayer's filters follow the content scale once, as the
            // records do; a custom effect has nothing to scale.
            for (uint64_t i = 0; i < shaderCount; ++i) {
                auto* shader = reinterpret_cast<Shader*>(uintptr_t(r.ShaderReferences[i]));
                if (shader && shader->Type() != ShaderType::CustomEffect)
                    ScaleShader(*shader, S());
            }
        }
        if (const PrepassSublayer* found = FindPrepassSublayer(m_Env, r.SublayerBufferId)) {
            const PrepassSublayer& layer = *found;
            const Vec2 m = layer.Margin;
            item.Bounds = Rect{layer.Bounds.X - m.X, layer.Bounds.Y - m.Y, layer.Bounds.Z, layer.Bounds.Width + 2 * m.X,
                               layer.Bounds.Height + 2 * m.Y};
            if (!m_Source.BoundsFixed) {
                item.Bounds = SnapBounds(TransformRectBounds(item.Bounds, matrix));
                if (m_Nested)
                    UnionRect(m_LayerBounds, item.Bounds);
            }
        }
        // A composited sublayer goes to the host at its batch position.
        if (m_Env.AheadOfTime && r.CompositionName == 0 && NeedsAheadOfTime(r, shaderCount) &&
            m_Env.AheadOfTime->Append(m_Batches.Count))
            item.CollectionIndex = m_Env.AheadOfTime->Count;
        m_Counts[CountRects] += shaderCount + 1;
        m_Counts[CountSublayerShaderSlots] += 8 * shaderCount;
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ApplyBlurEffectCommand> ||
                         std::is_same_v<Record, ApplyBlurEffectInRectCommand>) {
        if (Rescale()) {
            r.Blur *= s;
            if constexpr (std::is_same_v<Record, ApplyBlurEffectInRectCommand>)
                ScaleRecordedRect(r.Rect, s);
        }
        item.PipelineKey = m_Env.Keys.VertexShaders[7] | BlurKeyBits;
        item.BatchMode = BatchStandalone;
        m_Counts[CountRects] += 4;
        m_Counts[CountCommandsA] += 4;
        m_Counts[CountCommandsB] += 4;
    } else if constexpr (std::is_same_v<Record, PushMarkerCommand>) {
        m_Marker =
            r.MarkerIndex < m_Source.MarkerNameCount ? m_Source.MarkerNames[r.MarkerIndex].View() : std::string_view{};
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
    } else if constexpr (std::is_same_v<Record, PopMarkerCommand>) {
        m_Marker = {};
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
    } else if constexpr (std::is_same_v<Record, DrawCommandBufferCommand>) {
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
        m_LastClipType = uint8_t(DrawCommandBufferCommand::Id);
    } else {
        return false;
    }
    return true;
}

// Every record but the plain shapes and images, by kind.
template <class Record> bool Prepass::Fill(Record& r, BatchItem& item)
{
    if constexpr (IsClipRecord<Record>)
        return FillClip(r, item);
    else if constexpr (IsImageRecord<Record>)
        return FillImage(r, item);
    else if constexpr (IsStructureRecord<Record>)
        return FillStructure(r, item);
    else if constexpr (IsPathRecord<Record>)
        return FillPath(r, item);
    else
        return FillShape(r, item);
}

bool Prepass::TessellateForItem(SharedPathData& path, uint64_t pathIndex, const TessellationRequest& request,
                                BatchItem& item, PathBuffers& buffers)
{
    uint32_t id = 0;
    if (!m_Env.TessellatePath || !m_Env.TessellatePath(m_Env.User, path, request, buffers, id))
        return false;
    item.TessellationId = int32_t(id);
    item.Bounds = buffers.Bounds;
    AddTransformedBounds(item.Bounds);
    if (m_Env.Spans && !m_Env.Spans->Append(PrepassSpan{m_Source.PathSource, pathIndex, buffers, int32_t(id)}))
        return false;
    return true;
}

void Prepass::TessellateClipPath(const ClipPathCommand& r, BatchItem& item)
{
    SharedPathData* path = PathAt(r.PathIndex);
    if (!path || path->CommandCount() == 0 || !m_Env.TessellatePath)
        return;
    // Masks take anti-aliased edges, the stencil whole pixels.
    constexpr uint32_t StencilLayout = 1;
    constexpr uint32_t MaskLayout = 5;
    TessellationRequest request;
    request.ScaleX = r.TessellationScale.X;
    request.ScaleY = r.TessellationScale.Y;
    request.Flags = m_Env.AaClipping ? MaskLayout : StencilLayout;
    request.FillRule = r.EdgeFlags;
    PathBuffers buffers;
    uint32_t id = 0;
    if (!m_Env.TessellatePath(m_Env.User, *path, request, buffers, id))
        return;
    if (m_Env.Spans && m_Env.Spans->Append(PrepassSpan{m_Source.PathSource, r.PathIndex, buffers, int32_t(id)}))
        item.TessellationId = int32_t(id);
}

// Render methods a fill may take: 0 the CPU tessellation, 3 stencil and
// cover on the GPU, 4 the path atlas.
uint8_t TrySetRenderMethod(uint8_t method, uint32_t layout, int32_t fillRule, bool allowGpuHeavyFills)
{
    if (method == 0 || method == 4)
        return method;
    if (method == 3 && allowGpuHeavyFills && (layout & 1) != 0 && fillRule == 1)
        return 3;
    return 0;
}

bool Prepass::FillPath(FillPathCommand& r, BatchItem& item)
{
    Linearize(r.Color);
    Count(CountRects);
    CountCommands();
    // Fills tessellate with anti-aliased edges.
    constexpr uint32_t FillLayout = 5;
    SharedPathData* path = PathAt(r.PathIndex);
    uint8_t method = path && FitsPathAtlas(*path, r) ? 4 : 3;
    method = TrySetRenderMethod(method, FillLayout, int32_t(r.FillRule), m_Env.AllowGpuHeavyFills);
    item.RenderMethod = method;
    if (method == 4)
        return FileAtlasFill(r, item, *path);
    item.PipelineKey = Direct(47, r.PaintKind);
    item.BatchMode = BatchStandalone;
    item.Bounds = Rect{};
    if (!path)
        return true;
    TessellationRequest request;
    request.ScaleX = r.TessellationScale.X;
    request.ScaleY = r.TessellationScale.Y;
    request.Flags = FillLayout;
    request.FillRule = int32_t(r.FillRule);
    request.TessellationMode = method == 3 ? 3 : 0;
    PathBuffers buffers;
    if (!TessellateForItem(*path, r.PathIndex, request, item, buffers))
        return true;
    // Also a fill whose crossings the mesh gave up on, GPU-wound fills
    // allowed or not.
    if (buffers.GeometryKind == 3) {
        m_WindsStencil = true;
        return true;
    }
    item.BatchMode = BatchMergeable;
    item.CompositeBatch = 1;
    return true;
}

bool Prepass::FitsPathAtlas(const SharedPathData& path, const FillPathCommand& r) const
{
    if (!m_Env.UsePathAtlas || !m_Env.PathAtlas || (r.FillRule != 0 && r.FillRule != 1))
        return false;
    const Rect bounds = ScaleRect(path.GetBounds(), r.TessellationScale.X, r.TessellationScale.Y);
    return FitsInAtlasCell(bounds.Width, bounds.Height, m_Env.PathAtlasCellSize);
}

bool Prepass::FileAtlasFill(const FillPathCommand& r, BatchItem& item, SharedPathData& path)
{
    item.PipelineKey = Shape(TexturedQuadPipeline, r.PaintKind);
    item.BatchMode = BatchMergeable;
    const Rect b = ScaleRect(path.GetBounds(), r.TessellationScale.X, r.TessellationScale.Y);
    item.Bounds = Rect{b.X - 1.0f, b.Y - 1.0f, b.Z, b.Width + 2.0f, b.Height + 2.0f};
    AddTransformedBounds(item.Bounds);
    m_Env.PathAtlas->AddCandidate(
        int32_t(r.FillRule),
        PathAtlasCandidate{m_Env.LayerBufferId, 0, r.PathIndex, &path, r.TessellationScale.X, r.TessellationScale.Y});
    return true;
}

bool Prepass::FillPath(StrokePathCommand& r, BatchItem& item)
{
    Linearize(r.Color);
    const bool hairline = EffectiveStrokeWidth(r.StrokeWidth, r.TessellationScale.X, r.TessellationScale.Y) <= 1.0f;
    // The stroker only makes anti-aliased geometry: every stroke layout
    // carries the anti-aliasing flag.
    const uint32_t layout = hairline ? 14 : 6;
    item.PipelineKey = Direct(hairline ? 48 : 47, r.PaintKind);
    item.BatchMode = BatchStandalone;
    item.AppliesState = 1;
    item.Bounds = Rect{};
    SharedPathData* path = PathAt(r.PathIndex);
    if (!path)
        return true;
    TessellationRequest request;
    request.ScaleX = r.TessellationScale.X;
    request.ScaleY = r.TessellationScale.Y;
    request.Flags = layout;
    request.StrokeWidth = r.StrokeWidth;
    request.MiterLimit = r.MiterLimit;
    request.LineJoin = r.LineJoin;
    request.LineCap = r.LineCap;
    request.FillRule = int32_t(r.FillRule);
    if (r.DashCount != 0 && r.FirstDash >= 0 && uint64_t(r.FirstDash) + r.DashCount <= m_Source.DashValueCount) {
        request.DashValues = m_Source.DashValues + r.FirstDash;
        request.DashCount = r.DashCount;
        request.DashOffset = r.DashOffset;
    }
    PathBuffers buffers;
    TessellateForItem(*path, r.PathIndex, request, item, buffers);
    return true;
}

void Prepass::SettleLayerBounds()
{
    if (!IsRectEmpty(m_ScissorCoverage))
        UnionRect(m_ClipCoverage, m_ScissorCoverage);
    if (m_Nested && !IsRectEmpty(m_ClipCoverage)) {
        float mx = 1.0f;
        float my = 1.0f;
        if (m_Source.HasParent) {
            mx = std::fmax(m_Source.ParentMargin.X * m_Source.TransformScale.X, 1.0f);
            my = std::fmax(m_Source.ParentMargin.Y * m_Source.TransformScale.Y, 1.0f);
        }
        const Rect grown{m_ClipCoverage.X - mx, m_ClipCoverage.Y - my, 0.0f, m_ClipCoverage.Width + 2 * mx,
                         m_ClipCoverage.Height + 2 * my};
        Rect bounds = IntersectRect(grown, m_LayerBounds);
        if (IsRectEmpty(bounds))
            bounds = Rect{};
        bounds.Z = 0.0f;
        m_LayerBounds = bounds;
    }
    if (m_Source.BoundsFixed)
        m_LayerBounds = m_Source.CompositionBounds;
}

} // namespace

PrepassSource MakePrepassSource(CommandBufferImpl& buffer, float contentScale)
{
    PrepassSource source;
    const CommandStream& stream = buffer.Stream();
    // The pre-pass adjusts the buffer's own records in place.
    source.Data = const_cast<uint8_t*>(stream.Data());
    source.Length = stream.Length();
    source.CommandCount = buffer.GetCommandCount();
    source.NestingDepth = buffer.GetNestingDepth();
    source.ContentScale = contentScale;
    source.BoundsFixed = buffer.HasCompositionBounds();
    source.CompositionBounds = buffer.CompositionBounds();
    source.Fixups = buffer.OwnClips().Data();
    source.FixupCount = buffer.OwnClips().Size();
    source.Paths = buffer.Paths().Data();
    source.PathCount = buffer.Paths().Size();
    source.DashValues = buffer.DashValues().Data();
    source.DashValueCount = buffer.DashValues().Size();
    source.Text.Bytes = buffer.TextBytes().Data();
    source.Text.ByteCount = buffer.TextBytes().Size();
    source.Text.Positions = buffer.GlyphEntries().Data();
    source.Text.PositionCount = buffer.GlyphEntries().Size();
    source.MarkerNames = buffer.MarkerNames().Data();
    source.MarkerNameCount = buffer.MarkerNames().Size();
    source.HasParent = buffer.Parent() != nullptr;
    source.AdjustedLength = buffer.PrepassAdjustedLength();
    return source;
}

PrepassResult PrepassCommands(const PrepassEnvironment& environment, const PrepassSource& source,
                              BatchCollection& batches, uint64_t (&counts)[FrameDrawCountKinds], Rect layerBounds)
{
    if (batches.Capacity < source.CommandCount && source.CommandCount <= UINT32_MAX)
        batches.Reserve(uint32_t(source.CommandCount));
    Prepass pass(environment, source, batches, counts, layerBounds);
    return pass.Run();
}

} // namespace mirzel
