/*
 * Builds the fixed frame the replay tests draw, plus the byte helpers their fixtures use.
 * PrepareReplayFrame must run first. It uploads a 4 x 4 image and a 16 x 8 glyph atlas through the
 * scene, then makes one typeface from the font file and one from a glyph table over the atlas, and
 * stores all four ids in ReplayFrame. RecordReplayFrame only reads those ids. PackZeroRuns and
 * UnpackZeroRuns encode a byte vector as records of a zero count followed by literal bytes, and
 * ReadBinaryFile and WriteBinaryFile move such bytes to and from disk.
 */
#include "support/ReplayFrame.h"

#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/TypefaceDescription.h"

#include <mirzel/Path.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Shader.h>
#include <mirzel/ShaderManager.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace mirzel::testing {
namespace {

// A typeface described on a 16 x 8 atlas whose two glyphs are solid blocks
// of different coverage.
uint32_t MakeDescribedTypeface(LibraryImpl& library, uint32_t atlas)
{
    // Static, so the pointers the description carries still point at live data after this function
    // returns.
    static const DescribedGlyph glyphs[] = {{'A', 0.0f, 0.0f, 8.0f, 8.0f, 0.0f, -8.0f, 10.0f, 0},
                                            {'B', 8.0f, 0.0f, 8.0f, 8.0f, 0.0f, -8.0f, 10.0f, 0}};
    static const DescribedKerningPair pairs[] = {{'A', 'B', -1.0f}};
    TypefaceDescription description{};
    description.Kind = 0;
    description.FamilyName = "Blocks";
    description.EmSize = 16;
    description.LineHeight = 16.0f;
    description.Ascent = -12.0f;
    description.Descent = 4.0f;
    description.Glyphs = glyphs;
    description.GlyphCount = 2;
    description.KerningPairs = pairs;
    description.KerningPairCount = 1;
    description.ImageIds = &atlas;
    description.ImageCount = 1;
    return library.GetFontManager()->CreateTypefaceFromDescription(&description);
}

} // namespace

// An unopenable path gives an empty vector. PrepareReplayFrame treats an empty result as no font.
std::vector<uint8_t> ReadBinaryFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file is truncated first, so a shorter capture leaves no old tail. The result is false if
// opening or writing failed.
bool WriteBinaryFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// Worked example: 3 zeros, bytes 5 and 6, 20 zeros, then 7 pack into two records. The first is (3,
// 2, 5 6) and the second is (20, 1, 7), 19 bytes in all.
std::vector<uint8_t> PackZeroRuns(const std::vector<uint8_t>& bytes)
{
    // Zero runs shorter than this stay in the literal bytes.
    constexpr size_t ShortestRun = 16;
    std::vector<uint8_t> packed;
    // Little-endian, low byte first, matching the reader in UnpackZeroRuns.
    const auto put = [&packed](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            packed.push_back(uint8_t(value >> shift));
    };
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t zerosFrom = at;
        while (at < bytes.size() && bytes[at] == 0)
            ++at;
        const size_t literalFrom = at;
        size_t zeros = 0;
        // A non-zero byte resets the count, so zero runs shorter than 16 are absorbed into the
        // literal.
        while (at < bytes.size() && zeros < ShortestRun) {
            zeros = bytes[at] == 0 ? zeros + 1 : 0;
            ++at;
        }
        // If the scan stopped on a full 16-zero run, those zeros are backed out of the literal.
        // `at` rewinds to them, so the next record counts them, plus any zeros after them, as its
        // zero run.
        const size_t literalEnd = zeros == ShortestRun ? at - zeros : at;
        at = literalEnd;
        put(uint32_t(literalFrom - zerosFrom));
        put(uint32_t(literalEnd - literalFrom));
        packed.insert(packed.end(), bytes.begin() + ptrdiff_t(literalFrom), bytes.begin() + ptrdiff_t(literalEnd));
    }
    return packed;
}

// Fails on a truncated header, a literal count past the end of `packed`, or output that would pass
// 2^30 bytes. On failure `bytes` holds whatever was unpacked before the bad record.
bool UnpackZeroRuns(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes)
{
    constexpr size_t Limit = size_t(1) << 30;
    bytes.clear();
    size_t at = 0;
    const auto get = [&packed, &at](uint32_t& value) {
        if (packed.size() - at < 4)
            return false;
        value = uint32_t(packed[at]) | uint32_t(packed[at + 1]) << 8 | uint32_t(packed[at + 2]) << 16 |
                uint32_t(packed[at + 3]) << 24;
        at += 4;
        return true;
    };
    while (at < packed.size()) {
        uint32_t zeros = 0;
        uint32_t literal = 0;
        // Each bound is tested as a subtraction from a larger size rather than as a sum. This
        // holds because `at` never passes packed.size() and bytes.size() never passes Limit.
        if (!get(zeros) || !get(literal) || packed.size() - at < literal || Limit - bytes.size() < size_t(zeros) + literal)
            return false;
        bytes.resize(bytes.size() + zeros, 0);
        bytes.insert(bytes.end(), packed.begin() + ptrdiff_t(at), packed.begin() + ptrdiff_t(at + literal));
        at += literal;
    }
    return true;
}

// Returns false only when the upload buffer cannot be created. An unreadable font leaves FontFile
// at -1 rather than failing.
bool PrepareReplayFrame(LibraryImpl& library, SceneImpl& scene, const std::string& fontPath, ReplayFrame& frame)
{
    frame.Image = Library::GetImageName().Id;
    frame.Atlas = Library::GetImageName().Id;
    // Sixteen opaque texels whose channels vary with the index. For example, texel 3 is (62, 194,
    // 200, 255).
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (uint32_t i = 0; i < 16; ++i) {
        texels[i * 4 + 0] = uint8_t(20 + 14 * i);
        texels[i * 4 + 1] = uint8_t(230 - 12 * i);
        texels[i * 4 + 2] = uint8_t(i % 2 ? 200 : 60);
        texels[i * 4 + 3] = 255;
    }
    // The left 8 columns get coverage 255 and the right 8 get 128, giving the two glyph blocks
    // their different coverage.
    std::vector<uint8_t> coverage(16 * 8 * 4, 0);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            std::fill_n(&coverage[(y * 16 + x) * 4], 4, uint8_t(x < 8 ? 255 : 128));
    ImageDescription imageDesc;
    imageDesc.Width = imageDesc.Height = imageDesc.ContentWidth = imageDesc.ContentHeight = 4;
    imageDesc.MipLevels = 1;
    ImageDescription atlasDesc = imageDesc;
    atlasDesc.Width = atlasDesc.ContentWidth = 16;
    atlasDesc.Height = atlasDesc.ContentHeight = 8;
    CommandBuffer* images = Library::CreateBuffer(256, 0, CommandBuffer::NoOptions);
    if (!images)
        return false;
    images->CreateImageWithData(Image{frame.Image}, imageDesc, texels.data(), uint32_t(texels.size()), false);
    images->CreateImageWithData(Image{frame.Atlas}, atlasDesc, coverage.data(), uint32_t(coverage.size()), false);
    scene.ExecuteBuffers(&images, 1, nullptr);
    images->Release();

    // The stream reads from these bytes for the typeface's life.
    static std::map<std::string, std::vector<uint8_t>> fonts;
    // The bytes are cached per path, so later calls reuse the same bytes. An unreadable path is
    // cached as empty as well.
    auto found = fonts.find(fontPath);
    if (found == fonts.end())
        found = fonts.emplace(fontPath, ReadBinaryFile(fontPath)).first;
    const std::vector<uint8_t>& font = found->second;
    // -1 marks no font. RecordReplayFrame checks for it before drawing the second text run.
    frame.FontFile = font.empty() ? -1
                                  : library.GetFontManager()->CreateTypeface(
                                        MemoryStreamReader::Create(font.data(), uint32_t(font.size())),
                                        TypefaceCreation{2, 0});
    frame.Described = MakeDescribedTypeface(library, frame.Atlas);
    return true;
}

// Draw order is fixed, so later draws blend over earlier ones. The translucent rectangle at x 30
// overlaps the first one, which spans x 4 to 44.
void RecordReplayFrame(CommandBuffer& buffer, SceneImpl& scene, const ReplayFrame& frame)
{
    Color transparent;
    transparent.Alpha = 0.0f;
    buffer.Clear(transparent, false);
    Paint red;
    red.PaintColor = Color{1.0f, 0.9f, 0.1f, 0.2f};
    buffer.FillRect(Rect{4, 4, 0, 40, 20}, red);
    Paint translucent;
    translucent.PaintColor = Color{0.5f, 0.1f, 0.3f, 0.95f};
    buffer.FillRect(Rect{30, 10, 0, 40, 30}, translucent);

    const float colors[] = {1.0f, 0.0f, 0.4f, 1.0f, 1.0f, 0.9f, 0.7f, 0.1f};
    const float offsets[] = {0.0f, 1.0f};
    const Vec2 points[2] = {{80, 0}, {150, 0}};
    // If the shader manager returns null, the ramp rectangle is left out. The ramp runs from x 80
    // to 150, the same span as the rectangle it fills.
    if (Shader* ramp = GetSceneShaderManager(&scene)->CreateLinearGradient(
            points, GradientDescription{colors, offsets, 2, nullptr, 0})) {
        buffer.FillRect(Rect{80, 4, 0, 70, 24}, Paint{}, ramp);
        ramp->Release();
    }

    // Draws the whole 4 x 4 image into a 32 x 32 rectangle, an 8 times scale-up.
    buffer.DrawImage(Image{frame.Image}, Rect{0, 0, 0, 4, 4}, Rect{4, 40, 0, 32, 32}, Paint{});

    Path* path = Path::Create();
    path->MoveTo(Vec2{50, 90});
    path->LineTo(Vec2{75, 45});
    path->LineTo(Vec2{100, 90});
    path->Close();
    Paint green;
    green.PaintColor = Color{1.0f, 0.1f, 0.7f, 0.3f};
    buffer.FillPath(path, green);
    path->Release();

    Paint text;
    text.PaintColor = Color{1.0f, 0.95f, 0.95f, 0.9f};
    text.TextValue = int32_t(frame.Described);
    text.TextSize = 16.0f;
    // "ABBA" puts the kerned pair A-B next to the unkerned B-A and uses both halves of the atlas.
    buffer.DrawTextRun("ABBA", 4, Point3{104, 60, 0}, nullptr, text);
    // The font-file run is drawn only when PrepareReplayFrame could read the font.
    if (frame.FontFile >= 0) {
        text.TextValue = frame.FontFile;
        text.TextSize = 18.0f;
        buffer.DrawTextRun("Ag", 2, Point3{104, 88, 0}, nullptr, text);
    }
}

} // namespace mirzel::testing
