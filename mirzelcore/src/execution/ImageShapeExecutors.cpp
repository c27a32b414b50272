/*
 * Turns runs of image-in-shape records into instances of rounded-rectangle or ellipse geometry.
 * Each public executor fills a ShapeForm and passes three callables to RunImageShapes: one writes
 * the header rows, one gives the y radius fed to the entry, and one builds the per-record
 * instance. RunImageShapes collects the run's found images, binds the first one's texture and
 * sampler, builds the shared header and hands everything to RunImageItems. The batched executors
 * set DrawNow false and map each record's source to UV. The repeated (Ex) executors wrap a single
 * record as a one-element run, set DrawNow true and map the destination in tile units.
 */
#include "execution/ImageShapeExecutors.h"

#include "backend/PaintKinds.h"
#include "execution/ImageRun.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;


// The shared block of a run: up to two rows.
struct ShapeHeader {
    // Room for two four-float rows. That is the most any header callable here adds;
    // ScaleAndPatternRows adds both.
    float Rows[8] = {};
    // Bytes written so far, 16 per row. This is the value options.HeaderBytes receives.
    uint32_t Size = 0;
    void Add(float a, float b, float c, float d)
    {
        const float row[4] = {a, b, c, d};
        // Size / sizeof(float) turns the byte count into a float index: 0 for the first row, 4 for
        // the second.
        std::memcpy(Rows + Size / sizeof(float), row, sizeof(row));
        Size += sizeof(row);
    }
};

enum class EntryForm {
    Circle,  // pixel shaders 31 and 33: alpha switch, scalar the opaque switch
    Ellipse, // 32 and 35: the alpha options as a number, scalar the y radius
};

// The entry of an image shape: alpha options, 1, the luminance switch, alpha.
template <class Command>
void ShapeEntry(EntryForm form, const FoundImage<Command>& image, float yRadius, float value[4], float& scalar)
{
    // The alpha options come from the texture's flags, not the record's, so every record on one
    // texture gets the same ones.
    const uint32_t flags = image.Texture->Desc.Flags;
    const bool invert = (flags & TextureFlagInvertAlpha) != 0;
    const bool opaque = (flags & TextureFlagOpaque) != 0;
    if (form == EntryForm::Circle) {
        value[0] = invert ? 0.0f : 1.0f;
        scalar = opaque ? 1.0f : 0.0f;
    } else {
        // Example: an inverted-alpha opaque texture gives 1 + 2 = 3; a texture with neither flag
        // gives 0.
        value[0] = float((invert ? 1 : 0) + (opaque ? 2 : 0));
        scalar = yRadius;
    }
    value[1] = 1.0f;
    // value[2] is 0 only for luminance paint; every other paint kind gives 1.
    value[2] = image.Record->PaintKind == PaintKindLuminance ? 0.0f : 1.0f;
    // The byte alpha is scaled to 0..1; for example, 128 gives about 0.502.
    value[3] = float(image.Record->Alpha) / 255.0f;
}

// The recorded rectangle is rebuilt field for field as a Rect so that TextureRectToUV can map it
// into the texture's UV space.
Rect SourceUV(const RecordedRect& s, const TextureRecord& texture)
{
    return TextureRectToUV(Rect{s.X, s.Y, s.Z, s.Width, s.Height}, texture);
}

// The texture rectangle of a repeated shape in tile units.
template <class Command> void TileRect(const Command& c, float width, float height, float out[4])
{
    const RecordedRect& s = c.Source;
    // Offset of the repeat origin from the source corner, measured in source widths and heights.
    // An origin X of 25 over a source at X 0 with width 50 gives 0.5.
    out[0] = (c.RepeatOrigin.X - s.X) / s.Width;
    out[1] = (c.RepeatOrigin.Y - s.Y) / s.Height;
    // Tiles spanned by the shape. A destination 300 wide over a source 50 wide at repeat scale 2
    // gives 300 / 100 = 3.
    out[2] = width / (s.Width * c.RepeatScale.X);
    out[3] = height / (s.Height * c.RepeatScale.Y);
}

// What differs between the members; the rest is the image-shape run.
template <class Command, class Item> struct ShapeForm {
    ExecutorTraceEvent Event;
    // Passed to the trace scope. The batched executors give the run's count; the repeated ones
    // give 1.
    uint32_t TracePayload;
    // The frame list that receives the run's instances.
    FrameGeometry::List<Item>* List;
    bool Rounded; // rounded-rectangle geometry, else image ellipses
    // True only in the repeated forms, which draw their single record at once.
    bool DrawNow;
    // Returned for every entry, so a whole run uses one pixel shader.
    uint32_t PixelShader;
    EntryForm Entry;
};

// CollectImages gives the n records whose images were found, logging misses as errors. The run
// stops when none are found or when no draw state is on the stack. The first found image decides
// the texture, the sampler and the header, and they are bound once for the whole run.
template <class Command, class Item, class Header, class YRadius, class MakeItem>
void RunImageShapes(ExecutorTarget& target, const Command* const* commands, uint32_t count,
                    const ShapeForm<Command, Item>& form, Header&& header, YRadius&& yRadius, MakeItem&& item)
{
    const ExecutorTraceScope trace(form.Event, target.SceneId, form.TracePayload);
    const ScratchRewind rewind;
    FoundImage<Command>* found = nullptr;
    const uint32_t n = CollectImages(target, commands, count, Logging::Error, found);
    const DrawState* top = target.Context.State().Top();
    if (n == 0 || !top)
        return;
    const TextureRecord& texture = *found[0].Texture;
    // The sampler is chosen from the first command's Sampling only; a value of 0 is passed as
    // true.
    BindImageTexture(target, texture, ImageSampler(target, commands[0]->Sampling == 0, texture));
    ShapeHeader shared;
    // The header callable writes the run's shared rows from the top draw state and the first found
    // image.
    header(*top, found[0], shared);

    ImageRunOptions<Item> options;
    options.List = form.List;
    options.DrawNow = form.DrawNow;
    options.Header = shared.Rows;
    options.HeaderBytes = shared.Size;
    options.BlockValue = ImageBlockValue(target, texture);
    options.FreshVertexBlock = true;
    // OriginKind 1 asks for flipped coordinates; any other origin kind gives 0.
    options.Flip = texture.Desc.OriginKind == 1 ? 1 : 0;
    RunImageItems(
        target, found, n, options,
        [&](const uint32_t*, uint32_t items, DrawCallRecord& record) {
            // The geometry follows form.Rounded: rounded-rectangle image geometry, or image
            // ellipses for circles and ellipses alike.
            return form.Rounded
                       ? target.Geometry.AllocateRoundedImageRectGeometry(items, record, target.Context.Resources())
                       : target.Geometry.AllocateImageEllipseGeometry(items, record, target.Context.Resources());
        },
        [&](const FoundImage<Command>& image, float value[4], float& scalar) {
            // yRadius is called with each record, but ShapeEntry reads it only in the Ellipse
            // form. The Circle form takes the opaque flag as its scalar instead.
            ShapeEntry(form.Entry, image, yRadius(*image.Record), value, scalar);
            return form.PixelShader;
        },
        item, [](const FoundImage<Command>&) { return 0u; });
}

void ScaleRow(const DrawState& top, ShapeHeader& header)
{
    // A row holding the top state's clip scale in x and y, padded with ones.
    header.Add(top.ClipScale[0], top.ClipScale[1], 1.0f, 1.0f);
}

template <class Command> void PatternRow(const FoundImage<Command>& first, ShapeHeader& header)
{
    // The first record's source UV serves as the pattern for the whole header. The repeated forms
    // have one record, so the pattern is that record's own source.
    const Rect uv = SourceUV(first.Record->Source, *first.Texture);
    header.Add(uv.X, uv.Y, uv.Width, uv.Height);
}

RoundedRectInstance RoundedItem(const RecordedRect& d, const RecordedCornerRadii& r, const float tex[4],
                                uint32_t indices)
{
    // A negative size is logged, but the instance is still built from the values as given.
    if (d.Width < 0.0f || d.Height < 0.0f)
        LibraryLogger::Log(Logging::Error, "Destination rectangle when drawing image rect is negative!");
    // The radii are stored in top-left, top-right, bottom-right, bottom-left order.
    return RoundedRectInstance{
        d.X,    d.Y,    d.Z,    d.Width, d.Height, {r.TopLeft, r.TopRight, r.BottomRight, r.BottomLeft},
        tex[0], tex[1], tex[2], tex[3],  indices};
}

EllipseInstance CircleItem(const RecordedCircle& k, const float tex[4], uint32_t indices)
{
    if (k.Radius < 0.0f)
        LibraryLogger::Log(Logging::Error, "Destination rectangle when drawing circle image is negative!");
    // A circle becomes an ellipse instance on its bounding square, with x radius Radius and y
    // radius 0. For example, centre (10, 20) with radius 5 gives the box (5, 15, 10, 10).
    return EllipseInstance{k.CenterX - k.Radius,
                           k.CenterY - k.Radius,
                           k.Z,
                           2 * k.Radius,
                           2 * k.Radius,
                           k.CenterX,
                           k.CenterY,
                           k.Radius,
                           0.0f,
                           tex[0],
                           tex[1],
                           tex[2],
                           tex[3],
                           indices};
}

EllipseInstance EllipseItem(const RecordedRect& b, const float tex[4], uint32_t indices)
{
    if (b.Width < 0.0f || b.Height < 0.0f)
        LibraryLogger::Log(Logging::Error, "Destination rectangle when drawing ellipse image is negative!");
    // The centre is the middle of the box and the radii are its half sizes. For example, the box
    // (0, 0, 40, 20) gives centre (20, 10) with radii 20 and 10.
    return EllipseInstance{
        b.X,    b.Y,    b.Z,    b.Width, b.Height, b.X + b.Width / 2, b.Y + b.Height / 2, b.Width / 2, b.Height / 2,
        tex[0], tex[1], tex[2], tex[3],  indices};
}

template <class Command> void UVOf(const FoundImage<Command>& image, float out[4])
{
    const Rect uv = SourceUV(image.Record->Source, *image.Texture);
    out[0] = uv.X;
    out[1] = uv.Y;
    out[2] = uv.Width;
    out[3] = uv.Height;
}

// Used with the Circle entry form, which never reads the y radius.
constexpr auto NoYRadius = [](const auto&) { return 0.0f; };

// The header rows: the clip scale alone, or followed by the repeated image's pattern.
constexpr auto ScaleRowOnly = [](const DrawState& top, const auto&, ShapeHeader& header) { ScaleRow(top, header); };
// Fills both header rows: the clip scale first, then the pattern UV.
constexpr auto ScaleAndPatternRows = [](const DrawState& top, const auto& first, ShapeHeader& header) {
    ScaleRow(top, header);
    PatternRow(first, header);
};

} // namespace

void ExecuteDrawImageRounded(ExecutorTarget& target, const DrawImageRoundedCommand* const* commands, uint32_t count)
{
    using Found = FoundImage<DrawImageRoundedCommand>;
    // Rounded rectangles use rounded geometry, the circle pixel shader and the Circle entry form,
    // and their draws are deferred.
    const ShapeForm<DrawImageRoundedCommand, RoundedRectInstance> form{
        TraceImagesRounded, count, &target.Lists.RoundedRects, true, false, PS_ImageCircle, EntryForm::Circle};
    RunImageShapes(target, commands, count, form, ScaleRowOnly, NoYRadius, [](const Found& image, uint32_t indices) {
        float tex[4];
        UVOf(image, tex);
        return RoundedItem(image.Record->Destination, image.Record->Radii, tex, indices);
    });
}

void ExecuteDrawImageCircle(ExecutorTarget& target, const DrawImageCircleCommand* const* commands, uint32_t count)
{
    using Found = FoundImage<DrawImageCircleCommand>;
    // Circles share the ellipse list and ellipse geometry with ellipses, but keep the Circle entry
    // form and pixel shader.
    const ShapeForm<DrawImageCircleCommand, EllipseInstance> form{
        TraceImagesCircle, count, &target.Lists.Ellipses, false, false, PS_ImageCircle, EntryForm::Circle};
    RunImageShapes(target, commands, count, form, ScaleRowOnly, NoYRadius, [](const Found& image, uint32_t indices) {
        float tex[4];
        UVOf(image, tex);
        return CircleItem(image.Record->Destination, tex, indices);
    });
}

void ExecuteDrawImageEllipse(ExecutorTarget& target, const DrawImageEllipseCommand* const* commands, uint32_t count)
{
    using Found = FoundImage<DrawImageEllipseCommand>;
    // Ellipses pass half the destination height to the entry as its scalar, and they put a zero
    // row where the other forms put the clip scale.
    const ShapeForm<DrawImageEllipseCommand, EllipseInstance> form{
        TraceImagesEllipse, count, &target.Lists.Ellipses, false, false, PS_ImageEllipse, EntryForm::Ellipse};
    RunImageShapes(
        target, commands, count, form,
        // A row the pixel shader does not read.
        [](const DrawState&, const Found&, ShapeHeader& header) { header.Add(0, 0, 0, 0); },
        [](const DrawImageEllipseCommand& c) { return c.Destination.Height / 2; },
        [](const Found& image, uint32_t indices) {
            float tex[4];
            UVOf(image, tex);
            return EllipseItem(image.Record->Destination, tex, indices);
        });
}

void ExecuteDrawImageRoundedEx(ExecutorTarget& target, const DrawImageRoundedExCommand& command)
{
    using Found = FoundImage<DrawImageRoundedExCommand>;
    // The single record is wrapped as a one-element run so that it goes through the same path as
    // the batched forms.
    const DrawImageRoundedExCommand* commands[1] = {&command};
    const ShapeForm<DrawImageRoundedExCommand, RoundedRectInstance> form{
        TraceImageRoundedRepeated, 1, &target.Lists.RoundedRects, true, true, PS_RepeatedImageCircle,
        EntryForm::Circle};
    RunImageShapes(target, commands, 1, form, ScaleAndPatternRows, NoYRadius, [](const Found& image, uint32_t indices) {
        const DrawImageRoundedExCommand& c = *image.Record;
        float tex[4];
        // The tile mapping uses the destination's own size, so the shape shows as many repeats of
        // the source as fit across it.
        TileRect(c, c.Destination.Width, c.Destination.Height, tex);
        return RoundedItem(c.Destination, c.Radii, tex, indices);
    });
}

void ExecuteDrawImageCircleEx(ExecutorTarget& target, const DrawImageCircleExCommand& command)
{
    using Found = FoundImage<DrawImageCircleExCommand>;
    const DrawImageCircleExCommand* commands[1] = {&command};
    const ShapeForm<DrawImageCircleExCommand, EllipseInstance> form{
        TraceImageCircleRepeated, 1, &target.Lists.Ellipses, false, true, PS_RepeatedImageCircle, EntryForm::Circle};
    RunImageShapes(target, commands, 1, form, ScaleAndPatternRows, NoYRadius, [](const Found& image, uint32_t indices) {
        const DrawImageCircleExCommand& c = *image.Record;
        float tex[4];
        // A circle's box is its diameter in both directions.
        TileRect(c, 2 * c.Destination.Radius, 2 * c.Destination.Radius, tex);
        return CircleItem(c.Destination, tex, indices);
    });
}

void ExecuteDrawImageEllipseEx(ExecutorTarget& target, const DrawImageEllipseExCommand& command)
{
    using Found = FoundImage<DrawImageEllipseExCommand>;
    const DrawImageEllipseExCommand* commands[1] = {&command};
    // The repeated ellipse's header is the pattern row alone, with no clip-scale row, unlike the
    // repeated rounded and circle forms.
    const ShapeForm<DrawImageEllipseExCommand, EllipseInstance> form{
        TraceImageEllipseRepeated, 1, &target.Lists.Ellipses, false, true, PS_RepeatedImageEllipse, EntryForm::Ellipse};
    RunImageShapes(
        target, commands, 1, form,
        [](const DrawState&, const Found& first, ShapeHeader& header) { PatternRow(first, header); },
        [](const DrawImageEllipseExCommand& c) { return c.Destination.Height / 2; },
        [](const Found& image, uint32_t indices) {
            const DrawImageEllipseExCommand& c = *image.Record;
            float tex[4];
            TileRect(c, c.Destination.Width, c.Destination.Height, tex);
            return EllipseItem(c.Destination, tex, indices);
        });
}

} // namespace mirzel
