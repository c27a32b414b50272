/*
 * Loads a prerendered glyph atlas from a JSON description and an encoded image, and registers both
 * with the engine system. ReadFontAtlas reads the JSON through ReadJsonFile. ReadDescription then
 * checks the atlas and metrics objects and passes the same JsonChecker to ReadGlyphs and
 * ReadKerning, which convert each entry into engine units. Pixel bounds become fractions of the
 * atlas image, and em-relative values are scaled by the atlas size. The image is read and
 * AddFontAtlas called only after every check passes, so a refused description never reaches the
 * system.
 */
#include "fonts/FontAtlasReader.h"

#include "fonts/JsonFile.h"
#include "logging/Log.h"

#include <velmor/FileReaders.h>
#include <velmor/Library.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Json = nlohmann::json;

// Holds the converted glyphs and kerning pairs that Description points into, so all three must
// stay together until AddFontAtlas has been called.
struct AtlasData {
    velmor::FontAtlasDescription Description;
    std::vector<velmor::AtlasGlyph> Glyphs;
    std::vector<velmor::AtlasKerningPair> KerningPairs;
};

// True when a value read as int64_t fits the int32_t code point fields.
bool InInt32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Optional bounds: absent reads as zeros; present, every member named is read.
bool ReadBounds(fonts::JsonChecker& check, const Json& glyph, const char* name, const std::string& where,
                std::initializer_list<const char*> members, double* out)
{
    // Members are read in the listed order into out[0], out[1] and so on, so out needs one slot
    // per name. When the bounds object is absent, out keeps whatever the caller put there.
    const auto found = glyph.find(name);
    if (found == glyph.end())
        return true;
    const std::string inner = where + ".\"" + name + "\"";
    const Json* bounds = check.Object(glyph, name, where);
    if (!bounds)
        return false;
    size_t i = 0;
    for (const char* member : members) {
        if (!check.Number(*bounds, member, inner, out[i++]))
            return false;
    }
    return true;
}

// A missing glyph list gives an atlas with no glyphs and is not an error. The first bad entry
// refuses the whole atlas.
bool ReadGlyphs(fonts::JsonChecker& check, const Json& document, double size, double width, double height,
                std::vector<velmor::AtlasGlyph>& glyphs)
{
    const auto found = document.find("glyphs");
    if (found == document.end())
        return true;
    const Json* list = check.Array(document, "glyphs", "");
    if (!list)
        return false;
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string where = "\"glyphs\"[" + std::to_string(i) + "]";
        const Json& entry = (*list)[i];
        int64_t unicode = 0;
        double advance = 0.0;
        double atlas[4] = {0.0, 0.0, 0.0, 0.0}; // left, right, top, bottom
        double plane[2] = {0.0, 0.0};           // left, top
        if (!check.Integer(entry, "unicode", where, unicode) || !check.Number(entry, "advance", where, advance) ||
            !ReadBounds(check, entry, "atlasBounds", where, {"left", "right", "top", "bottom"}, atlas) ||
            !ReadBounds(check, entry, "planeBounds", where, {"left", "top"}, plane))
            return false;
        if (!InInt32(unicode)) {
            check.OutOfRange(where, "unicode");
            return false;
        }
        velmor::AtlasGlyph glyph;
        glyph.CodePoint = static_cast<int32_t>(unicode);
        // Example with a 256 by 128 atlas and bounds left 10, right 30, top 100, bottom 80: U is
        // 10/256 = 0.039, V is (128 - 100)/128 = 0.219, Width is 20/256 = 0.078 and Height is
        // 20/128 = 0.156. V counts from the top edge, and the bounds' top is larger than their
        // bottom.
        glyph.U = static_cast<float>(atlas[0] / width);
        glyph.V = static_cast<float>((height - atlas[2]) / height);
        glyph.Width = static_cast<float>((atlas[1] - atlas[0]) / width);
        glyph.Height = static_cast<float>((atlas[2] - atlas[3]) / height);
        // Plane bounds and advance are relative to the font size. With size 32, a left of 0.05
        // gives an XOffset of 1.6 and an advance of 0.5 gives 16.
        glyph.XOffset = static_cast<float>(plane[0] * size);
        glyph.YOffset = static_cast<float>(plane[1] * size);
        glyph.Advance = static_cast<float>(advance * size);
        glyphs.push_back(glyph);
    }
    return true;
}

// Works like ReadGlyphs: a missing list means no kerning, and one bad pair refuses the atlas. The
// advance is scaled by size, like a glyph advance.
bool ReadKerning(fonts::JsonChecker& check, const Json& document, double size,
                 std::vector<velmor::AtlasKerningPair>& pairs)
{
    const auto found = document.find("kerning");
    if (found == document.end())
        return true;
    const Json* list = check.Array(document, "kerning", "");
    if (!list)
        return false;
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string where = "\"kerning\"[" + std::to_string(i) + "]";
        const Json& entry = (*list)[i];
        int64_t first = 0;
        int64_t second = 0;
        double advance = 0.0;
        if (!check.Integer(entry, "unicode1", where, first) || !check.Integer(entry, "unicode2", where, second) ||
            !check.Number(entry, "advance", where, advance))
            return false;
        if (!InInt32(first) || !InInt32(second)) {
            // Names the first member that is out of range: unicode1 when it fails, otherwise
            // unicode2.
            check.OutOfRange(where, InInt32(first) ? "unicode2" : "unicode1");
            return false;
        }
        pairs.push_back({static_cast<int32_t>(first), static_cast<int32_t>(second), static_cast<float>(advance * size)});
    }
    return true;
}

// Checks the whole description and fills data, returning false after logging the first problem.
// distanceRange is required only when msdf is true; otherwise it stays 0 and HalfDistanceRange
// comes out 0.
bool ReadDescription(const std::string& path, const Json& document, bool msdf, AtlasData& data)
{
    fonts::JsonChecker check(path);
    // Tested before any lookup, so a parse failure logs this one line instead of a missing-member
    // line.
    if (document.is_discarded()) {
        LogWarning(path, ": not valid JSON; the atlas is skipped");
        return false;
    }
    // Both lookups run before the test, so when both objects are missing each logs its own line.
    const Json* atlas = check.Object(document, "atlas", "");
    const Json* metrics = check.Object(document, "metrics", "");
    if (!atlas || !metrics)
        return false;
    double size = 0.0, width = 0.0, height = 0.0, lineHeight = 0.0, ascender = 0.0, descender = 0.0;
    int64_t distanceRange = 0;
    if (!check.Number(*atlas, "size", "\"atlas\"", size) || !check.Number(*atlas, "width", "\"atlas\"", width) ||
        !check.Number(*atlas, "height", "\"atlas\"", height) ||
        (msdf && !check.Integer(*atlas, "distanceRange", "\"atlas\"", distanceRange)) ||
        !check.Number(*metrics, "lineHeight", "\"metrics\"", lineHeight) ||
        !check.Number(*metrics, "ascender", "\"metrics\"", ascender) ||
        !check.Number(*metrics, "descender", "\"metrics\"", descender))
        return false;
    // The texture coordinates divide by the image size.
    for (const auto& [name, value] : {std::pair<const char*, double>{"width", width}, {"height", height}}) {
        if (!(value > 0.0)) {
            check.OutOfRange("\"atlas\"", name);
            return false;
        }
    }
    // The accepted range is what fits the uint32_t cast below.
    if (distanceRange < 0 || distanceRange > std::numeric_limits<uint32_t>::max()) {
        check.OutOfRange("\"atlas\"", "distanceRange");
        return false;
    }
    velmor::FontAtlasDescription& description = data.Description;
    // The cast drops any fraction: a size of 32.7 becomes 32, while the scaled metrics below still
    // use 32.7.
    description.Size = static_cast<int32_t>(size);
    // Halved by a shift: a range of 4 gives 2, and 5 also gives 2.
    description.HalfDistanceRange = static_cast<uint32_t>(distanceRange) >> 1;
    description.LineHeight = static_cast<float>(lineHeight * size);
    description.Ascender = static_cast<float>(ascender * size);
    description.Descender = static_cast<float>(descender * size);
    // Glyphs are read before kerning. A failure in either leaves data partly filled, and the
    // caller then returns false.
    return ReadGlyphs(check, document, size, width, height, data.Glyphs) &&
           ReadKerning(check, document, size, data.KerningPairs);
}

// Returns false without a message for a null argument, a missing description file, or a missing,
// short or empty image. Description problems are logged by the checks.
bool ReadFontAtlas(const char* imagePath, const char* descriptionPath, velmor::IFileSystemReader* reader,
                   velmor::System* system, velmor::FontAtlasKind kind, const char* typeName)
{
    if (!reader || !system || !imagePath || !descriptionPath)
        return false;
    Json document;
    if (!fonts::ReadJsonFile(*reader, descriptionPath, document))
        return false;
    AtlasData data;
    data.Description.Kind = kind;
    data.Description.TypeName = typeName;
    if (!ReadDescription(descriptionPath, document, kind == velmor::FAK_Msdf, data))
        return false;
    // The pointers into the vectors are taken only now, after both are complete, because growing a
    // vector moves its storage.
    data.Description.Glyphs = data.Glyphs.data();
    data.Description.GlyphCount = static_cast<uint32_t>(data.Glyphs.size());
    data.Description.KerningPairs = data.KerningPairs.data();
    data.Description.KerningPairCount = static_cast<uint32_t>(data.KerningPairs.size());

    // The image is read only after the description passes, so a refused atlas never opens it.
    velmor::ISyncStreamReader* image = reader->OpenFile(imagePath);
    if (!image)
        return false;
    std::vector<char> bytes(image->GetSize());
    const size_t read = image->Read(0, bytes.data(), bytes.size());
    image->Close();
    if (read != bytes.size() || bytes.empty())
        return false;
    // One image per atlas, handed over as the bytes read from the file.
    const void* images[1] = {bytes.data()};
    const unsigned sizes[1] = {static_cast<unsigned>(bytes.size())};
    system->AddFontAtlas(images, sizes, 1, &data.Description);
    return true;
}

} // namespace

// colour picks both the kind and the type name: ColorBitmap or Bitmap.
bool ReadBitmapFontAtlas(const char* imagePath, const char* descriptionPath, velmor::IFileSystemReader* reader,
                         velmor::System* system, bool colour)
{
    return ReadFontAtlas(imagePath, descriptionPath, reader, system,
                         colour ? velmor::FAK_ColorBitmap : velmor::FAK_Bitmap, colour ? "ColorBitmap" : "Bitmap");
}

// MSDF atlases also need atlas.distanceRange as an integer.
bool ReadMsdfFontAtlas(const char* imagePath, const char* descriptionPath, velmor::IFileSystemReader* reader,
                       velmor::System* system)
{
    return ReadFontAtlas(imagePath, descriptionPath, reader, system, velmor::FAK_Msdf, "Msdf");
}
