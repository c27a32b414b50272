/*
 * Writes and reads the typeface records of a capture. On the write side, each typeface in the
 * capture table becomes either a described glyph table (metrics, glyphs, kerning pairs and atlas
 * image indices) or a font file (creation values plus the file's raw bytes). On the read side, a
 * leading kind value picks between the two, and each typeface is made again through the
 * FontManager. ReplayedTypefaces keeps the new ids and the font bytes so its destructor can remove
 * the typefaces before freeing the bytes they read. Glyph-table atlases are stored as capture
 * image indices, so the caller's image-id table must exist before typefaces are read.
 */
#include "capture/CapturedTypefaces.h"

#include "capture/CaptureCursor.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/FontStyleNames.h"
#include "text/Typeface.h"

#include <cstring>
#include <mutex>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Kind value of a font-file record; on reading, kinds 1 to 3 are glyph tables and any other value
// is rejected as damaged.
constexpr uint32_t FontFileKind = 0;
// Byte size of the fixed glyph-table header that ReadGlyphTable takes in one piece: two 4-byte
// values, two flag bytes and seven 4-byte values, for 8 + 2 + 28 = 38.
constexpr uint32_t GlyphTableHeaderSize = 38;
// Bytes per glyph assumed by the length check: seven floats (28 bytes) plus a 4-byte code point
// and a 4-byte image index.
constexpr uint32_t GlyphSize = 36;
// Bytes per kerning pair assumed by the length check: a first code point, a second code point and
// an amount, 4 bytes each.
constexpr uint32_t KerningPairSize = 12;

// Logs the reason and returns false, so that callers can write `return Damaged(...)`.
bool Damaged(const char* what)
{
    LibraryLogger::LogParts(Logging::Error, "This capture is damaged: ", what);
    return false;
}

bool OutOfMemoryReplaying()
{
    LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
    return false;
}

bool IsGlyphTable(RenderingAlgorithm algorithm)
{
    return algorithm == RenderingAlgorithm::DescribedBitmap || algorithm == RenderingAlgorithm::DescribedDistanceField ||
           algorithm == RenderingAlgorithm::DescribedColor;
}

// A described typeface: its kind is its description type + 1. Glyphs come in
// map order, each followed in the pair list by its kerning entries.
bool WriteGlyphTable(CaptureWriter& out, Typeface& typeface, CaptureTable<int32_t>& images)
{
    // The generation size is the size the metrics are scaled to, and the reader stores it as the
    // description's EmSize.
    const uint32_t size = typeface.GetGenerationSize();
    TypefaceMetrics metrics{};
    typeface.GetScaledMetrics(&metrics, float(size));
    const char* name = typeface.GetFamilyName() ? typeface.GetFamilyName() : "";
    const auto nameLength = uint32_t(std::strlen(name));
    uint32_t glyphCount = 0;
    uint32_t pairCount = 0;
    // The header carries the counts ahead of the glyphs, so this first pass only counts. The three
    // visits must see the glyphs in the same order.
    typeface.VisitDescribedGlyphs([&](const DescribedGlyph&, const Typeface::KerningPair*, uint32_t pairs) {
        ++glyphCount;
        pairCount += pairs;
    });
    uint32_t atlasCount = 0;
    const uint32_t* atlases = typeface.GetAtlasImageIds(atlasCount);

    out.Write(uint32_t(typeface.GetRenderingAlgorithm()));
    out.Write(size);
    out.Write(typeface.GetSpread());
    out.Write<uint8_t>((typeface.GetStyleFlags() & StyleFlag::Bold) ? 1 : 0);
    out.Write<uint8_t>((typeface.GetStyleFlags() & StyleFlag::Italic) ? 1 : 0);
    // Worked example: with ascent -8, descent 2 and line gap 1, the line height is 2 + 8 + 1 = 11,
    // and ascent 8 and descent -2 are written.
    out.Write(metrics.Descent - metrics.Ascent + metrics.LineGap);
    out.Write(-metrics.Ascent);
    out.Write(-metrics.Descent);
    out.Write(nameLength);
    out.Write(glyphCount);
    out.Write(pairCount);
    out.Write(atlasCount);
    // From here on, the write order is the read order of ReadGlyphTable: name bytes, all glyphs,
    // all kerning pairs, then atlas indices.
    out.WriteBytes(name, nameLength);
    typeface.VisitDescribedGlyphs([&](const DescribedGlyph& glyph, const Typeface::KerningPair*, uint32_t) {
        out.Write(glyph.CodePoint);
        for (float value : {glyph.X, glyph.Y, glyph.Width, glyph.Height, glyph.OffsetX, glyph.OffsetY, glyph.Advance})
            out.Write(value);
        out.Write(glyph.ImageIndex);
    });
    // A pair's first code point is not stored with the pair, so the owning glyph's code point is
    // written in its place.
    typeface.VisitDescribedGlyphs([&](const DescribedGlyph& glyph, const Typeface::KerningPair* pairs, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            out.Write(glyph.CodePoint);
            out.Write(pairs[k].Second);
            out.Write(pairs[k].Amount);
        }
    });
    for (uint32_t i = 0; i < atlasCount; ++i) {
        uint32_t index = 0;
        // The atlas is stored by its position in the capture's image table rather than by its live
        // id; a failure here is reported as out of memory.
        if (!images.IndexOf(int32_t(atlases[i]), index)) {
            LibraryLogger::Log(Logging::Error, "Unable to write the capture: out of memory!");
            return false;
        }
        out.Write(index);
    }
    return true;
}

// Reads the record of a described typeface behind its kind and makes it
// again; its lists live in a scratch scope of their own.
bool ReadGlyphTable(CaptureReader& cursor, uint32_t kind, const uint32_t* imageIds, uint32_t imageCount,
                    ReplayedTypefaces& out)
{
    const uint8_t* header = cursor.Take(GlyphTableHeaderSize);
    if (!header)
        return Damaged("a typeface record is cut short");
    // Copies with memcpy from the unaligned header, using each destination's own size; the offsets
    // follow the write order of WriteGlyphTable.
    auto field = [header](uint32_t at, auto& value) { std::memcpy(&value, header + at, sizeof(value)); };
    TypefaceDescription description{};
    description.Kind = kind - 1;
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint32_t nameLength = 0;
    field(0, description.EmSize);
    field(4, description.KindParameter);
    field(8, bold);
    field(9, italic);
    field(10, description.LineHeight);
    field(14, description.Ascent);
    field(18, description.Descent);
    field(22, nameLength);
    field(26, description.GlyphCount);
    field(30, description.KerningPairCount);
    field(34, description.ImageCount);
    description.Bold = bold != 0;
    description.Italic = italic != 0;
    // Computed in 64 bits so that large counts cannot wrap. For example, a 5-byte name, 10 glyphs,
    // 3 pairs and 1 atlas need 5 + 360 + 36 + 4 = 405 bytes. Because of this check, the unchecked
    // reads below stay inside the file.
    const uint64_t length = uint64_t(nameLength) + uint64_t(description.GlyphCount) * GlyphSize +
                            uint64_t(description.KerningPairCount) * KerningPairSize +
                            uint64_t(description.ImageCount) * 4;
    if (length > cursor.Remaining())
        return Damaged("a typeface's glyph table passes the end of the file");

    // The four lists below live only until this function returns, so the description handed to the
    // manager does not point at them afterwards.
    ThreadScratchScope scratch;
    // Each size gets one extra byte so that a count of zero still yields a non-null pointer and
    // does not trip the out-of-memory check.
    auto* name = static_cast<char*>(ScopeArenaMemory::Allocate(size_t(nameLength) + 1, 1));
    auto* glyphs = static_cast<DescribedGlyph*>(
        ScopeArenaMemory::Allocate(size_t(description.GlyphCount) * sizeof(DescribedGlyph) + 1, alignof(DescribedGlyph)));
    auto* pairs = static_cast<DescribedKerningPair*>(ScopeArenaMemory::Allocate(
        size_t(description.KerningPairCount) * sizeof(DescribedKerningPair) + 1, alignof(DescribedKerningPair)));
    auto* images = static_cast<uint32_t*>(
        ScopeArenaMemory::Allocate(size_t(description.ImageCount) * sizeof(uint32_t) + 1, alignof(uint32_t)));
    if (!name || !glyphs || !pairs || !images)
        return OutOfMemoryReplaying();
    cursor.ReadBytes(name, nameLength);
    name[nameLength] = 0;
    for (uint32_t i = 0; i < description.GlyphCount; ++i) {
        DescribedGlyph& glyph = glyphs[i];
        cursor.Read(glyph.CodePoint);
        for (float* value : {&glyph.X, &glyph.Y, &glyph.Width, &glyph.Height, &glyph.OffsetX, &glyph.OffsetY,
                             &glyph.Advance})
            cursor.Read(*value);
        cursor.Read(glyph.ImageIndex);
    }
    for (uint32_t i = 0; i < description.KerningPairCount; ++i) {
        cursor.Read(pairs[i].First);
        cursor.Read(pairs[i].Second);
        cursor.Read(pairs[i].Amount);
    }
    for (uint32_t i = 0; i < description.ImageCount; ++i) {
        uint32_t index = 0;
        cursor.Read(index);
        // An atlas index is translated to the replay's new image id; an index outside the table
        // means the record is bad.
        if (index >= imageCount)
            return Damaged("a typeface's atlas is not among the capture's images");
        images[i] = imageIds[index];
    }
    description.FamilyName = name;
    description.Glyphs = glyphs;
    description.KerningPairs = pairs;
    description.ImageIds = images;
    const uint32_t id = out.Fonts->CreateTypefaceFromDescription(&description);
    // Success is judged by whether the returned id names a typeface.
    if (!out.Fonts->FindTypeface(id))
        return OutOfMemoryReplaying();
    out.Ids.PushBack(id);
    return true;
}

} // namespace

bool WriteCapturedTypefaces(CaptureWriter& out, const CaptureTable<uint32_t>& typefaces, CaptureTable<int32_t>& images,
                            FontManager* fonts)
{
    for (uint32_t i = 0; i < typefaces.Size(); ++i) {
        // Without a manager every lookup fails, so a capture that lists any typeface is refused.
        Typeface* typeface = fonts ? fonts->FindTypeface(typefaces[i]) : nullptr;
        if (!typeface) {
            // A record short of the count would shift every later one.
            LibraryLogger::LogParts(Logging::Error,
                                    "Unable to find typeface while capturing rend file, aborting! Typeface id: ",
                                    typefaces[i]);
            return false;
        }
        // Holds the typeface's lock while its metrics, glyphs or font stream are read.
        std::lock_guard<std::recursive_mutex> lock(typeface->Mutex());
        if (IsGlyphTable(typeface->GetRenderingAlgorithm())) {
            if (!WriteGlyphTable(out, *typeface, images))
                return false;
            continue;
        }
        // The stream is read through a non-const reference.
        auto& stream = const_cast<FontStreamAdapter&>(typeface->Stream());
        if (!stream.HasReader()) {
            LibraryLogger::LogParts(Logging::Error, "Unable to read the font file of typeface ", typefaces[i],
                                    " for a capture!");
            return false;
        }
        const uint64_t size = stream.GetSize();
        out.Write(FontFileKind);
        out.Write(typeface->GetSdfMode());
        out.Write(typeface->GetFaceIndex());
        out.Write(size);
        // Reserves the font-file bytes in place and reads straight into them. If the reservation
        // fails, the loop stops and the out-of-memory check below reports it.
        uint8_t* bytes = out.Reserve(size);
        if (size && !bytes)
            break;
        if (size && stream.Read(0, bytes, size_t(size)) != size_t(size)) {
            LibraryLogger::LogParts(Logging::Error, "Unable to read the font file of typeface ", typefaces[i],
                                    " for a capture!");
            return false;
        }
    }
    if (out.Failed()) {
        LibraryLogger::Log(Logging::Error, "Unable to write the capture: out of memory!");
        return false;
    }
    return true;
}

// Typefaces go first because their readers point into FontBytes.
ReplayedTypefaces::~ReplayedTypefaces()
{
    for (uint32_t id : Ids)
        Fonts->RemoveTypeface(id);
    for (uint8_t* bytes : FontBytes)
        LibraryFree(bytes, 1);
}

bool ReadCapturedTypefaces(CaptureReader& cursor, uint32_t count, const uint32_t* imageIds, uint32_t imageCount,
                           ReplayedTypefaces& out)
{
    // Returns before the manager check, so a capture without typefaces replays even with no
    // FontManager.
    if (count == 0)
        return true;
    if (!out.Fonts) {
        LibraryLogger::Log(Logging::Error, "Unable to replay typefaces without the library's FontManager!");
        return false;
    }
    // Reserving both lists up front lets the PushBack calls below go unchecked.
    if (!out.Ids.Reserve(count) || !out.FontBytes.Reserve(count))
        return OutOfMemoryReplaying();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = 0;
        if (!cursor.Read(kind))
            return Damaged("a typeface record is cut short");
        // Only the low byte picks the kind; for example, 0x0101 is read as kind 1.
        kind &= 0xFF;
        if (kind >= 1 && kind <= 3) {
            if (!ReadGlyphTable(cursor, kind, imageIds, imageCount, out))
                return false;
            continue;
        }
        if (kind != FontFileKind)
            return Damaged("a typeface has an unknown kind");
        TypefaceCreation creation{};
        uint64_t size = 0;
        if (!cursor.Read(creation.SdfMode) || !cursor.Read(creation.FaceIndex) || !cursor.Read(size))
            return Damaged("a typeface record is cut short");
        // The length must fit both the rest of the file and the 32-bit size that
        // MemoryStreamReader takes.
        if (size > cursor.Remaining() || size > 0xFFFFFFFFu)
            return Damaged("a font file passes the end of the file");
        // A zero-length file still gets one byte, so that a null result always means no memory.
        auto* bytes = static_cast<uint8_t*>(LibraryAllocate(size ? size_t(size) : 1, 1));
        MemoryStreamReader* reader = bytes ? MemoryStreamReader::Create(bytes, uint32_t(size)) : nullptr;
        if (!reader) {
            LibraryFree(bytes, 1);
            LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
            return false;
        }
        cursor.ReadBytes(bytes, size);
        // The bytes are stored before creation, so the destructor frees them even when the font
        // does not open.
        out.FontBytes.PushBack(bytes);
        // The typeface takes the reader, also when it fails.
        const int32_t id = out.Fonts->CreateTypeface(reader, creation);
        // A negative id is the manager's failure result.
        if (id < 0)
            return Damaged("a font file does not open");
        out.Ids.PushBack(uint32_t(id));
    }
    return true;
}

} // namespace mirzel
