/*
 * Records text draws at a raster scale derived from the current transform. ExtractTextScale folds
 * the transform's scale, times m_ContentScale, into one factor and installs a transform with that
 * factor divided out. WriteText multiplies positions, sizes and glyph offsets by the factor and
 * appends text bytes and glyph positions to shared arrays that the record indexes into.
 * RestoreScaleState undoes the swap after the record is appended.
 */
#include "recording/CommandBufferImpl.h"

#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "math/MatrixDecomposition.h"
#include "math/Tolerances.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Text runs, with the scale they are rasterised at.

namespace mirzel {

using Logging::LibraryLogger;

float CommandBufferImpl::ExtractTextScale(uint32_t& saveId)
{
    // saveId stays 0 on every path that replaces nothing, which tells RestoreScaleState there is
    // nothing to undo.
    saveId = 0;
    if (!m_Settings.ScaleAware)
        return 1.0f;
    Affine2D affine;
    const bool planar = To2DAffine(m_Transform, affine);
    Decomposed2D parts2D;
    Decomposed3D parts3D;
    float scaleX;
    float scaleY;
    if (planar) {
        parts2D = Decompose2D(affine);
        scaleX = parts2D.ScaleX;
        scaleY = parts2D.ScaleY;
    } else {
        Matrix4 flattened = m_Transform;
        // Entries 12 to 14 within GeometryTolerance of zero are set to exactly zero before the 3D
        // decomposition.
        for (int index : {12, 13, 14}) {
            if (std::fabs(flattened.M[index]) <= GeometryTolerance)
                flattened.M[index] = 0.0f;
        }
        if (!Decompose(flattened, parts3D))
            return 1.0f;
        scaleX = parts3D.Scale[0];
        scaleY = parts3D.Scale[1];
        const float larger = std::max(std::fabs(scaleX), std::fabs(scaleY));
        // Non-planar transforms are rescaled only when the larger axis scale lies between 1 and
        // 100.
        if (larger < 1.0f || larger > 100.0f)
            return 1.0f;
    }
    scaleX *= m_ContentScale;
    scaleY *= m_ContentScale;
    if (scaleX == 1.0f && scaleY == 1.0f)
        return 1.0f;
    // E.g. sx 2 and sy 3 with content scale 1 give 3; the transform keeps scale parts 0.667 and 1
    // while text is drawn three times larger.
    const float scale = std::max({std::fabs(scaleX), std::fabs(scaleY), 0.001f});
    Matrix4 rescaled;
    if (planar) {
        parts2D.ScaleX /= scale;
        parts2D.ScaleY /= scale;
        rescaled = Recompose2D(m_Transform, parts2D);
    } else {
        parts3D.Scale[0] /= scale;
        parts3D.Scale[1] /= scale;
        rescaled = Compose(parts3D);
    }
    saveId = ReplaceTransformForScale(rescaled);
    // If ReplaceTransformForScale gives 0, the transform was not replaced, so the text is drawn
    // unscaled.
    if (saveId == 0)
        return 1.0f;
    MarkScaled();
    return scale;
}

template <class Record>
void CommandBufferImpl::WriteText(Record& record, const char* text, uint32_t length, const Point3& position,
                                  const GlyphData* glyphs, const Paint& paint, float scale)
{
    record.PaintKind = paint.Kind;
    // X, Y, text size and glyph offsets are multiplied by the scale; Z is not.
    record.X = position.X * scale;
    record.Y = position.Y * scale;
    record.Z = position.Z;
    record.Color = WithOpacity(paint.PaintColor);
    record.Size = paint.TextSize * scale;
    record.TextEncoding = paint.TextEncoding;
    record.StyleValue52 = paint.TextValue;
    // TextOffset and FirstGlyph are the array sizes before this run is appended, so they index the
    // run's first byte and first glyph.
    record.TextOffset = m_TextBytes.Size();
    record.TextLength = length;
    record.StyleByte40 = paint.TextStyle;
    // With encoding 1 each glyph takes four bytes: 12 bytes give 3 glyphs; any other encoding
    // counts one glyph per byte.
    record.GlyphCount = paint.TextEncoding == 1 ? length / 4 : length;
    const uint32_t offset = m_TextBytes.Size();
    if (m_TextBytes.Resize(offset + length))
        std::memcpy(m_TextBytes.Data() + offset, text, length);
    record.FirstGlyph = m_GlyphEntries.Size();
    if (glyphs) {
        record.HasGlyphData = 1;
        if (m_GlyphEntries.Reserve(glyphs->Count)) {
            for (uint32_t i = 0; i < glyphs->Count; ++i)
                m_GlyphEntries.PushBack(Vec2{glyphs->Entries[i].X * scale, glyphs->Entries[i].Y * scale});
        }
    }
}

void CommandBufferImpl::DrawTextRun(const char* text, uint32_t length, const Point3& position, const GlyphData* glyphs,
                                    const Paint& paint)
{
    // An empty run records nothing at all.
    if (length == 0)
        return;
    if (!text || (glyphs && glyphs->Count != 0 && !glyphs->Entries)) {
        LibraryLogger::LogAssert("Cannot draw text without its bytes or glyph data!");
        return;
    }
    // Both arrays are reserved before ExtractTextScale, so this early return happens before the
    // transform is swapped and needs no restore.
    if (!m_TextBytes.Reserve(length) || (glyphs && !m_GlyphEntries.Reserve(glyphs->Count))) {
        LibraryLogger::LogError("Unable to record text: out of memory!");
        return;
    }
    // The scale first: an own clip names the record after the transform that
    // the scale leaves, and carries that transform's terms.
    uint32_t saveId = 0;
    const float scale = ExtractTextScale(saveId);
    FlushPendingState(GetLibrarySettings().EnableOwnClipping);
    RecordTransformIfChanged();
    DrawTextRunCommand record;
    WriteText(record, text, length, position, glyphs, paint, scale);
    record.StyleValue68 = paint.Reserved68;
    Append(record);
    AfterDraw(paint.Kind, false);
    // Puts back the transform that ExtractTextScale replaced; nothing happens when saveId is 0.
    RestoreScaleState(saveId);
}

void CommandBufferImpl::DrawText(const char* text, uint32_t length, const Point3& position, const GlyphData* glyphs,
                                 const Color& outline, const Paint& paint)
{
    if (length == 0)
        return;
    if (!text || (glyphs && glyphs->Count != 0 && !glyphs->Entries)) {
        LibraryLogger::LogAssert("Cannot draw text without its bytes or glyph data!");
        return;
    }
    if (!m_TextBytes.Reserve(length) || (glyphs && !m_GlyphEntries.Reserve(glyphs->Count))) {
        LibraryLogger::LogError("Unable to record text: out of memory!");
        return;
    }
    uint32_t saveId = 0;
    const float scale = ExtractTextScale(saveId);
    // Unlike DrawTextRun, the pending state is always flushed with false here.
    FlushPendingState(false);
    RecordTransformIfChanged();
    DrawTextCommand record;
    WriteText(record, text, length, position, glyphs, paint, scale);
    record.OutlineColor = WithOpacity(outline);
    // The outline width follows the same scale as the text size.
    record.OutlineWidth = paint.StrokeWidth * scale;
    Append(record);
    AfterDraw(paint.Kind, false);
    RestoreScaleState(saveId);
}

} // namespace mirzel
