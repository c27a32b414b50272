/*
 * Exercises the executors that turn recorded image commands into textured quads, pattern quads and
 * their per-draw data entries. The fixture from ImageExecutorTestSupport.h supplies a frame
 * (StartFrame), image records (AddImage) and an ExecutorTarget (ImageTarget). It also exposes what
 * was written: geometry lists in m_Lists, pixel-stage floats, logged messages and recorded
 * back-end commands. Each test calls StartFrame before adding images and running commands, and Run
 * and RunRepeated pass typed command vectors as pointer arrays. Checks cover atlas UV mapping,
 * sampler choice, alpha options, missing images, entry reuse, page overflow, deferred draws and
 * multisample resolves.
 */
#include "ImageExecutorTestSupport.h"

#include "backend/PaintKinds.h"
#include "execution/ImageExecutors.h"
#include "execution/TextureSampling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Source is a 32×16 region at sourceX. Destination is at (destinationX, 4) with Z 0.5. Alpha 255
// becomes item alpha 1.0, as the first test checks.
DrawImageCommand Image(int32_t id, float destinationX, float sourceX = 0, int32_t sampling = 0)
{
    DrawImageCommand command;
    command.ImageId = id;
    command.Alpha = 255;
    command.Sampling = sampling;
    command.Source = RecordedRect{sourceX, 0, 0, 32, 16};
    command.Destination = RecordedRect{destinationX, 4, 0.5f, 32, 16};
    return command;
}

// Alpha 128 ends up as 128/255 on the item. The default edgeFlags of 15 sets all four low bits,
// and RepeatScale (2, 0.5) scales the source tile.
DrawImageRepeatedCommand Repeated(int32_t id, float originX, float originY, uint32_t edgeFlags = 15)
{
    DrawImageRepeatedCommand command;
    command.ImageId = id;
    command.Alpha = 128;
    command.Source = RecordedRect{16, 8, 0, 32, 16};
    command.Destination = RecordedRect{0, 0, 0, 128, 64};
    command.RepeatOrigin = RecordedFloat2{originX, originY};
    command.RepeatScale = RecordedFloat2{2, 0.5f};
    command.RepeatFlags = int32_t(edgeFlags);
    return command;
}

class ImageExecutorTest : public testing::ImageExecutorTest {
protected:
    // With drawNow false the executor leaves its draw pending, so tests read m_Lists rather than
    // issued draws; true issues the draw at once.
    void Run(const std::vector<DrawImageCommand>& commands, bool drawNow = false)
    {
        ExecutorTarget target = ImageTarget();
        ExecuteDrawImage(target, testing::Pointers(commands).data(), uint32_t(commands.size()), drawNow, nullptr);
    }
    void RunRepeated(const std::vector<DrawImageRepeatedCommand>& commands, bool drawNow = false)
    {
        ExecutorTarget target = ImageTarget();
        ExecuteDrawImageRepeated(target, testing::Pointers(commands).data(), uint32_t(commands.size()), drawNow,
                                 nullptr);
    }
    void ExpectUV(const TexturedQuad& item, float u, float v, float width, float height)
    {
        EXPECT_FLOAT_EQ(item.U, u);
        EXPECT_FLOAT_EQ(item.V, v);
        EXPECT_FLOAT_EQ(item.TexWidth, width);
        EXPECT_FLOAT_EQ(item.TexHeight, height);
    }
};

// Both images live in texture 40; image 2 sits at content origin (64, 32) in a 256×128 texture.
TEST_F(ImageExecutorTest, AtlasImagesShareTheTextureAndDifferByTheirContentOrigins)
{
    StartFrame();
    AddImage(1, 40);
    AddImage(2, 40, 256, 128, 64, 32);
    Run({Image(1, 0), Image(2, 50, 16)});
    ASSERT_EQ(m_Lists->Rects.Size(), 2u);
    ExpectUV(m_Lists->Rects[0], 0.0f, 0.0f, 0.125f, 0.125f);
    // Worked example: source x 16 plus content origin 64 gives 80/256, and y 0 plus 32 gives
    // 32/128 = 0.25. The sizes are 32/256 and 16/128, both 0.125.
    ExpectUV(m_Lists->Rects[1], 80.0f / 256, 0.25f, 0.125f, 0.125f);
    EXPECT_EQ(m_Lists->Rects[1].X, 50.0f);
    EXPECT_EQ(m_Lists->Rects[1].Alpha, 1.0f);
    EXPECT_EQ(CBPixelShader(m_Lists->Rects[0].CBIndices), uint32_t(PS_Image));
    // Same texture and same alpha options mean the two items point at a single data entry.
    EXPECT_EQ(m_Lists->Rects[0].CBIndices, m_Lists->Rects[1].CBIndices); // one entry
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_Rects); // paint kind 0, deferred
    EXPECT_EQ(State().Top()->Textures[0], 40u);
    // The "no UV clamp" row, then the entry {1, 1, 1, alpha} with scalar 0.
    EXPECT_THAT(PixelFloats(9), ElementsAre(-1, -1, -1, -1, 1, 1, 1, 1, 0));
}

TEST_F(ImageExecutorTest, SamplersFollowTheCommandUnlessTheImageAllowsOnlyNearest)
{
    // Sampling 0 on a plain image gives sampler 0 and sampling 1 gives sampler 8. Image flag 0x20
    // yields sampler 8 whether the command asks for 0 or 3, and both executor forms agree.
    struct Row {
        int32_t Sampling;
        uint32_t Flags;
        uint32_t Sampler; // library sampler index
    };
    const Row rows[] = {{0, 0, 0}, {1, 0, 8}, {0, 0x20, 8}, {3, 0x20, 8}};
    StartFrame();
    for (const Row& row : rows) {
        // Re-adding id 1 each row replaces its record, so each row sees only its own flags.
        AddImage(1, 40, 256, 128, 0, 0, row.Flags);
        Run({Image(1, 0, 0, row.Sampling)});
        EXPECT_EQ(State().Top()->Samplers[0], SamplerId(row.Sampler)) << row.Sampling << ' ' << row.Flags;
        DrawImageRepeatedCommand repeated = Repeated(1, 16, 8);
        repeated.Sampling = row.Sampling;
        RunRepeated({repeated});
        EXPECT_EQ(State().Top()->Samplers[0], SamplerId(row.Sampler)) << row.Sampling << ' ' << row.Flags;
    }
}

TEST_F(ImageExecutorTest, EntriesCarryTheAlphaOptions)
{
    struct Row {
        uint32_t Flags;
        int32_t PaintKind;
        uint8_t Alpha;
        float Expected[5];
    };
    // Flag 0x40 zeroes Value[0], and alpha 51 becomes 51/255 = 0.2 in Value[3]. Flag 0x400 gives
    // scalar 1. Both flags with paint kind 14 and alpha 0 give {0, 1, 0, 0, 1}.
    const Row rows[] = {
        {0, 0, 255, {1, 1, 1, 1, 0}},
        {0x40, 0, 255, {0, 1, 1, 1, 0}},
        {0x400, 0, 51, {1, 1, 1, 0.2f, 1}},
        {0x440, 14, 0, {0, 1, 0, 0, 1}},
    };
    StartFrame();
    for (const Row& row : rows) {
        AddImage(1, 40, 256, 128, 0, 0, row.Flags);
        DrawImageCommand command = Image(1, 0);
        command.PaintKind = row.PaintKind;
        command.Alpha = row.Alpha;
        Run({command});
        // Reads the entry of the item just appended, since items from earlier rows remain in the
        // list.
        const DrawDataEntry entry = EntryOf(m_Lists->Rects[m_Lists->Rects.Size() - 1].CBIndices);
        EXPECT_THAT(std::vector<float>({entry.Value[0], entry.Value[1], entry.Value[2], entry.Value[3], entry.Scalar}),
                    ElementsAre(row.Expected[0], row.Expected[1], row.Expected[2], row.Expected[3], row.Expected[4]))
            << row.Flags;
    }
}

TEST_F(ImageExecutorTest, MissingImages)
{
    StartFrame();
    AddImage(1, 40);
    AddImage(3, 41);
    // A missing first image draws nothing, later images notwithstanding.
    Run({Image(7, 0), Image(1, 10)});
    // Image 1 exists but is never drawn, and the first miss is logged as an error.
    EXPECT_EQ(m_Lists->Rects.Size(), 0u);
    EXPECT_EQ(m_Lists->Draws.Size(), 0u);
    ASSERT_EQ(m_Handler.Messages().size(), 1u);
    EXPECT_EQ(m_Handler.Messages()[0].Severity, Logging::Error);
    EXPECT_EQ(m_Handler.Messages()[0].Text, "Missing texture for rendering: 7");

    // A missing second image: the first and third are drawn with the first's texture.
    m_Handler.Clear();
    Run({Image(1, 0), Image(9, 10), Image(3, 20)});
    ASSERT_EQ(m_Lists->Rects.Size(), 2u);
    // The missing command leaves no gap: the third command's item is at index 1 with its own
    // destination x of 20.
    EXPECT_EQ(m_Lists->Rects[1].X, 20.0f);
    EXPECT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(State().Top()->Textures[0], 40u);
    ASSERT_EQ(m_Handler.Messages().size(), 1u);
    EXPECT_EQ(m_Handler.Messages()[0].Severity, Logging::Warning);
    EXPECT_EQ(m_Handler.Messages()[0].Text, "Missing texture for rendering: 9");

    // The repeated form reports even the first one as a warning.
    m_Handler.Clear();
    RunRepeated({Repeated(8, 16, 8)});
    ASSERT_EQ(m_Handler.Messages().size(), 1u);
    EXPECT_EQ(m_Handler.Messages()[0].Severity, Logging::Warning);
}

// Images and coordinates reused for repeated ids and sources, from typed or
// from the dispatcher's command pointers, match the general lookup and
// conversion item by item: runs that repeat, alternate and cycle through
// more images and sources than are kept, with missing images between.
TEST_F(ImageExecutorTest, RepeatedSourcesKeepTheirOwnCoordinates)
{
    // Each id gets a distinct content origin (id×8, id), so reusing another image's coordinates
    // would give different UVs.
    StartFrame();
    for (int32_t id = 1; id <= 6; ++id)
        AddImage(id, 40, 256, 128, uint32_t(id) * 8, uint32_t(id));
    // Runs of one id, alternations and cycles through all six ids, with id 9 missing three times.
    const int32_t ids[] = {1, 1, 2, 1, 2, 3, 4, 5, 6, 1, 9, 2, 6, 6, 5, 3, 9, 9, 1};
    std::vector<DrawImageCommand> commands;
    for (size_t i = 0; i < sizeof(ids) / sizeof(ids[0]); ++i)
        commands.push_back(Image(ids[i], float(i) * 10, float(i % 3) * 16));
    Run(commands);
    const std::vector<TexturedQuad> typed(m_Lists->Rects.begin(), m_Lists->Rects.end());
    // Nineteen commands minus the three for id 9 give sixteen items.
    ASSERT_EQ(typed.size(), commands.size() - 3);
    // Each missing image is reported where it is met.
    EXPECT_EQ(Texts(), std::vector<std::string>(3, "Missing texture for rendering: 9"));
    size_t item = 0;
    for (const DrawImageCommand& command : commands) {
        if (command.ImageId == 9)
            continue;
        const RecordedRect& s = command.Source;
        // The reference UVs come from the general TextureRectToUV overload that takes the image
        // record.
        const Rect uv = TextureRectToUV(Rect{s.X, s.Y, s.Z, s.Width, s.Height}, m_Records[command.ImageId]);
        const TexturedQuad& quad = typed[item++];
        EXPECT_EQ(quad.X, command.Destination.X);
        // memcmp demands bit-identical floats, so a reused value must equal a freshly computed one
        // exactly, not just within tolerance.
        EXPECT_EQ(std::memcmp(&quad.U, &uv.X, sizeof(float)), 0) << quad.X;
        EXPECT_EQ(std::memcmp(&quad.V, &uv.Y, sizeof(float)), 0) << quad.X;
        EXPECT_EQ(std::memcmp(&quad.TexWidth, &uv.Width, sizeof(float)), 0) << quad.X;
        EXPECT_EQ(std::memcmp(&quad.TexHeight, &uv.Height, sizeof(float)), 0) << quad.X;
    }

    // The second pass hands the same commands as raw byte pointers, the form the dispatcher uses.
    m_Lists->Clear();
    std::vector<const uint8_t*> raw;
    for (const DrawImageCommand& command : commands)
        raw.push_back(reinterpret_cast<const uint8_t*>(&command));
    ExecutorTarget target = ImageTarget();
    ExecuteDrawImage(target, raw.data(), uint32_t(raw.size()), false, nullptr);
    ASSERT_EQ(m_Lists->Rects.Size(), typed.size());
    // The second run writes its entry into a block of its own.
    for (size_t i = 0; i < typed.size(); ++i) {
        TexturedQuad first = typed[i];
        TexturedQuad second = m_Lists->Rects[uint32_t(i)];
        // All items of one run share that run's single entry index, so indices are compared per
        // run and then zeroed before the byte comparison.
        EXPECT_EQ(first.CBIndices, typed[0].CBIndices);
        EXPECT_EQ(second.CBIndices, m_Lists->Rects[0].CBIndices);
        first.CBIndices = second.CBIndices = 0;
        EXPECT_EQ(std::memcmp(&first, &second, sizeof(first)), 0) << i;
    }
}

// Commands that repeat the last one's texture, paint kind and alpha take
// its indices without the entry probe. Against a run that never can (every
// other command names a twin image with its own, equal record), the items,
// draws and pixel pages are the same: alpha and paint kind changing within
// a run of one image, images whose flags give other entries, atlas images
// sharing a texture, missing images between, and pages filling mid-run.
TEST_F(ImageExecutorTest, RepeatedEntriesMatchTheGeneralProbe)
{
    struct Step {
        int32_t Id;
        uint8_t Alpha;
        int32_t PaintKind;
    };
    const struct {
        const char* Name;
        std::vector<Step> Steps;
    } cases[] = {
        {"one image", {{1, 255, 0}, {1, 255, 0}, {1, 255, 0}, {1, 255, 0}}},
        {"alpha and paint kind change",
         {{1, 255, 0}, {1, 51, 0}, {1, 51, 0}, {1, 51, 14}, {1, 51, 14}, {1, 255, 14}, {1, 255, 0}}},
        {"flags give other entries", {{1, 255, 0}, {2, 255, 0}, {2, 255, 0}, {3, 255, 0}, {3, 255, 0}, {1, 255, 0}}},
        {"atlas images share the texture", {{1, 255, 0}, {4, 255, 0}, {4, 255, 0}, {1, 255, 0}, {1, 255, 0}}},
        {"missing images between", {{1, 255, 0}, {9, 255, 0}, {1, 255, 0}, {9, 255, 0}, {9, 255, 0}, {1, 128, 0}}},
        {"pages fill mid-run",
         {{1, 1, 0},
          {1, 2, 0},
          {1, 3, 0},
          {1, 4, 0},
          {1, 5, 0},
          {1, 6, 0},
          {1, 6, 0},
          {1, 7, 0},
          {1, 7, 0},
          {1, 8, 0},
          {1, 8, 0},
          {1, 9, 0},
          {1, 10, 0},
          {1, 10, 0}}},
    };
    // Images 11 to 14 are twins of 1 to 4.
    for (int32_t twin : {0, 10}) {
        AddImage(1 + twin, 40);
        AddImage(2 + twin, 40, 256, 128, 0, 0, TextureFlagInvertAlpha);
        AddImage(3 + twin, 40, 256, 128, 0, 0, TextureFlagOpaque);
        AddImage(4 + twin, 40, 256, 128, 64, 32);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> expected;
        for (bool twins : {false, true}) {
            StartFrame(16); // seven entries a page
            m_Lists->Clear();
            std::vector<DrawImageCommand> commands;
            for (size_t i = 0; i < c.Steps.size(); ++i) {
                const Step& step = c.Steps[i];
                // Odd positions name the twin image, so no two neighbouring commands share an id
                // and no reuse can happen. The missing id 9 has no twin and stays as it is.
                const bool twin = twins && i % 2 == 1 && step.Id != 9;
                // Source x alternates between 0 and 16, so even a reused entry must still get
                // per-item UVs right.
                commands.push_back(Image(step.Id + (twin ? 10 : 0), float(i) * 10, float(i % 2) * 16));
                commands.back().Alpha = step.Alpha;
                commands.back().PaintKind = step.PaintKind;
            }
            Run(commands);
            std::vector<uint8_t> outcome;
            const auto append = [&outcome](const void* data, size_t size) {
                const auto* bytes = static_cast<const uint8_t*>(data);
                outcome.insert(outcome.end(), bytes, bytes + size);
            };
            for (const TexturedQuad& item : m_Lists->Rects)
                append(&item, sizeof(item));
            for (const GeometryDrawRecord& record : m_Lists->DrawRecords)
                append(&record, sizeof(record));
            // Sixteen floats per entry, four entries' worth, covering the pixel page the small
            // pages write into.
            const std::vector<float> page = PixelFloats(16 * 4);
            append(page.data(), page.size() * sizeof(float));
            // The pass without twins is the reference; the twin pass must produce the same bytes
            // for items, draw records and pixel data.
            if (!twins)
                expected = outcome;
            else
                EXPECT_EQ(outcome, expected);
        }
        // Guards against a case silently drawing nothing, which would make the byte comparison
        // trivially equal.
        EXPECT_GT(m_Lists->Rects.Size(), 0u);
    }

    // Nothing is carried into the next run: an image replaced between runs
    // gives its new entry.
    StartFrame();
    m_Lists->Clear();
    Run({Image(1, 0), Image(1, 10)});
    // The replacement sets both flags, so items 2 and 3 must show Value[0] 0 and scalar 1 rather
    // than the old record's entry.
    AddImage(1, 40, 256, 128, 0, 0, TextureFlagInvertAlpha | TextureFlagOpaque);
    Run({Image(1, 20), Image(1, 30)});
    ASSERT_EQ(m_Lists->Rects.Size(), 4u);
    for (uint32_t i = 2; i < 4; ++i) {
        const DrawDataEntry entry = EntryOf(m_Lists->Rects[i].CBIndices);
        EXPECT_EQ(entry.Value[0], 0.0f) << i;
        EXPECT_EQ(entry.Scalar, 1.0f) << i;
    }
}

TEST_F(ImageExecutorTest, NegativeDestinationIsReportedAndDrawn)
{
    StartFrame();
    AddImage(1, 40);
    DrawImageCommand command = Image(1, 0);
    // A negative width is logged but the item is still emitted.
    command.Destination.Width = -4;
    Run({command});
    EXPECT_EQ(m_Lists->Rects.Size(), 1u);
    EXPECT_THAT(Texts(), ElementsAre("Destination rectangle when drawing image rect is negative!"));
}

TEST_F(ImageExecutorTest, AntialiasedImagesDrawnNowFlipWithTheirTexture)
{
    StartFrame();
    // OriginKind 1 makes the draw record's Flip 1. Drawn at once, the command issues 30 indices
    // from offset 0, the count later tests give a quad with all four edge flags.
    AddImage(1, 40).Desc.OriginKind = 1;
    Run({Image(1, 0)}, true);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_TexturedRects);
    EXPECT_EQ(m_Lists->DrawRecords[0].Flip, 1);
    EXPECT_THAT(Draws(), ElementsAre("Draw 30 0"));
}

TEST_F(ImageExecutorTest, RepeatedImagePhaseAndAtlasSubRectangle)
{
    StartFrame();
    AddImage(1, 40, 256, 128, 64, 32);
    // The second command uses edge flags 0x5 and a different phase point.
    std::vector<DrawImageRepeatedCommand> commands = {Repeated(1, 16, 8), Repeated(1, 32, 12, 0x5)};
    commands[0].PaintKind = PaintKindSourceOver; // anti-aliased edges
    RunRepeated(commands);
    ASSERT_EQ(m_Lists->Rects.Size(), 2u);
    // A phase point at the source origin starts the pattern at (0, 0).
    ExpectUV(m_Lists->Rects[0], 0.0f, 0.0f, 128.0f / (32 * 2), 64.0f / (16 * 0.5f));
    // 0.5 and 0.25 equal the phase's offset from the source origin over the source size: (32 −
    // 16)/32 and (12 − 8)/16.
    ExpectUV(m_Lists->Rects[1], 0.5f, 0.25f, 2.0f, 8.0f);
    EXPECT_FLOAT_EQ(m_Lists->Rects[0].Alpha, 128.0f / 255);
    EXPECT_EQ(CBPixelShader(m_Lists->Rects[0].CBIndices), uint32_t(PS_RepeatedImage));
    // The entry is the UV sub-rectangle, from the content origin on.
    const DrawDataEntry entry = EntryOf(m_Lists->Rects[0].CBIndices);
    // Source (16, 8) plus content origin (64, 32) gives (80, 40) over 256×128, with size 32/256 by
    // 16/128.
    EXPECT_FLOAT_EQ(entry.Value[0], 80.0f / 256);
    EXPECT_FLOAT_EQ(entry.Value[1], 40.0f / 128);
    EXPECT_FLOAT_EQ(entry.Value[2], 32.0f / 256);
    EXPECT_FLOAT_EQ(entry.Value[3], 16.0f / 128);
    // Edge flags in step with the items, named by the draw; anti-aliased pattern geometry.
    EXPECT_THAT(std::vector<uint32_t>(m_Lists->EdgeFlags.begin(), m_Lists->EdgeFlags.end()), ElementsAre(15u, 5u));
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_PatternRects);
    EXPECT_EQ(m_Lists->DrawRecords[0].Second, 0u);
    // Index counts depend on each item's edge flags: 30 for 0xF and 18 for 0x5.
    EXPECT_EQ(m_Lists->RangesOf(m_Lists->Draws[0])[0].IndexCount, 30u + 18u); // the 0xF and 0x5 fringes
}

TEST_F(ImageExecutorTest, DeferredImagesAreDrawnBeforeAnotherTextureIsBound)
{
    StartFrame();
    AddImage(1, 40);
    AddImage(2, 41);
    Run({Image(1, 0)});
    Run({Image(1, 10)}); // the same texture goes on in the pending draw
    Run({Image(2, 20)});
    FlushPendingDraw(Context(), m_Pending);
    std::vector<std::string> sequence;
    for (const std::string& command : Commands()) {
        if (command.rfind("Draw", 0) == 0 || command.rfind("Textures", 0) == 0)
            sequence.push_back(command);
    }
    // Both texture-40 quads go out as one 12-index draw before texture 41 is bound. The last draw
    // appears only after FlushPendingDraw.
    EXPECT_THAT(sequence, ElementsAre("Textures 0 1 40", "Draw 12 0", "Textures 0 1 41", "Draw 6 12"));
}

TEST_F(ImageExecutorTest, RepeatedImagesGoOnOnANewPageWithTheirEdgeFlags)
{
    // Ten distinct entries exceed seven a page, so the run must split into two draws.
    StartFrame(16); // 256 bytes: seven entries
    AddImage(1, 40);
    std::vector<DrawImageRepeatedCommand> commands;
    for (uint32_t i = 0; i < 10; ++i) {
        commands.push_back(Repeated(1, 16, 8, i % 2 ? 0x5 : 0xF));
        commands.back().Source.X = float(i); // a new entry each
    }
    commands[0].PaintKind = PaintKindSourceOver;
    RunRepeated(commands);
    ASSERT_EQ(m_Lists->Draws.Size(), 2u);
    // DrawRecords[1].First is the item count of the first draw. Each record's Second is where its
    // items start in EdgeFlags, 0 for the first draw.
    const uint32_t firstDrawItems = m_Lists->DrawRecords[1].First;
    EXPECT_GT(firstDrawItems, 0u);
    EXPECT_EQ(m_Lists->DrawRecords[0].Second, 0u);
    EXPECT_EQ(m_Lists->DrawRecords[1].Second, firstDrawItems);
    EXPECT_EQ(m_Lists->EdgeFlags.Size(), 10u);
    uint32_t firstIndices = 0;
    // Even items carry 0xF (30 indices) and odd items 0x5 (18), so each draw's index count is the
    // sum over its own items.
    for (uint32_t i = 0; i < firstDrawItems; ++i)
        firstIndices += i % 2 ? 18 : 30;
    uint32_t secondIndices = 0;
    for (uint32_t i = firstDrawItems; i < 10; ++i)
        secondIndices += i % 2 ? 18 : 30;
    EXPECT_EQ(m_Lists->RangesOf(m_Lists->Draws[0])[0].IndexCount, firstIndices);
    EXPECT_EQ(m_Lists->RangesOf(m_Lists->Draws[1])[0].IndexCount, secondIndices);
}

TEST_F(ImageExecutorTest, RepeatedImageScalarBits)
{
    struct Row {
        uint32_t Flags;
        int32_t PaintKind;
        float Scalar;
    };
    // The scalar reads as a bit sum: 0x40 gives 1, 0x400 gives 2, and both flags with paint kind
    // 14 give 7.
    const Row rows[] = {{0, 0, 0}, {0x40, 0, 1}, {0x400, 0, 2}, {0x440, 14, 7}};
    StartFrame();
    for (const Row& row : rows) {
        AddImage(1, 40, 256, 128, 0, 0, row.Flags);
        DrawImageRepeatedCommand command = Repeated(1, 16, 8);
        command.PaintKind = row.PaintKind;
        RunRepeated({command});
        EXPECT_EQ(EntryOf(m_Lists->Rects[m_Lists->Rects.Size() - 1].CBIndices).Scalar, row.Scalar) << row.Flags;
    }
}

TEST_F(ImageExecutorTest, DrawnRenderTargetsAreResolvedOnceBeforeSampling)
{
    StartFrame();
    // A 4-sample render target with resolve texture 41, marked as drawn. ExplicitResolve makes the
    // executor issue the resolve itself.
    TextureRecord& target = AddImage(1, 40);
    target.Desc.SampleCount = 4;
    target.Render = testing::MakeTarget(40, InvalidBackendId, 4);
    target.Render.ResolveId = 41;
    m_DrawnTargets = {1};
    m_Images.ExplicitResolve = 1;
    Run({Image(1, 0)});
    Run({Image(1, 0)});
    // The first run resolves and removes the target from the drawn set, so the second run issues
    // no command.
    EXPECT_TRUE(m_DrawnTargets.empty());
    EXPECT_EQ(Commands().size(), 1u) << "one resolve";
    EXPECT_EQ(Commands()[0], "Type " + std::to_string(BC_ResolveRenderTarget));
}

TEST_F(ImageExecutorTest, ExplicitResolvesOncePerContextUntilForgotten)
{
    // The texture is not added to the records; only the resolve helpers see it.
    TextureRecord texture{};
    texture.TextureId = 40;
    texture.Desc.SampleCount = 4;
    texture.Render = testing::MakeTarget(40, InvalidBackendId, 4);
    ExecutorTarget target = ImageTarget();
    const auto resolves = [&] {
        uint32_t count = 0;
        for (const std::string& command : Commands())
            count += command == "Type " + std::to_string(BC_ResolveRenderTarget);
        return count;
    };
    ResolveIfMultisampled(target, texture); // the back end resolves by itself
    EXPECT_EQ(resolves(), 0u);
    m_Images.ExplicitResolve = 1;
    ResolveIfMultisampled(target, texture);
    // The second call is skipped because the texture is remembered as resolved.
    ResolveIfMultisampled(target, texture);
    EXPECT_EQ(resolves(), 1u);
    // Forgetting the texture lets the next call resolve again.
    ForgetResolvedTexture(target, texture);
    ResolveIfMultisampled(target, texture);
    EXPECT_EQ(resolves(), 2u);
    // With deferred resolve on, no resolve command is recorded, even after forgetting.
    Context().SetDeferredResolve(true);
    ForgetResolvedTexture(target, texture);
    ResolveIfMultisampled(target, texture);
    EXPECT_EQ(resolves(), 2u);
    // A single-sample texture is never resolved, even with the resolved set cleared.
    texture.Desc.SampleCount = 1;
    Context().SetDeferredResolve(false);
    m_Resolved.Clear();
    ResolveIfMultisampled(target, texture);
    EXPECT_EQ(resolves(), 2u);
}

TEST_F(ImageExecutorTest, LinearModeWordOfImages)
{
    StartFrame();
    AddImage(1, 40);
    AddImage(2, 41, 256, 128, 0, 0, 0x800);
    struct Row {
        uint8_t LinearTarget;
        int32_t Image;
        float Word;
    };
    // The word is 0 when the target is not linear, 3 for a linear target, and 1 for a linear
    // target with an image carrying flag 0x800.
    for (const Row& row : {Row{0, 1, 0}, Row{1, 1, 3}, Row{1, 2, 1}}) {
        ExecutorTarget target = ImageTarget();
        target.LinearColorTarget = row.LinearTarget;
        const DrawImageCommand command = Image(row.Image, 0);
        const DrawImageCommand* pointer = &command;
        // A single command is passed as a one-element pointer array.
        ExecuteDrawImage(target, &pointer, 1, false, nullptr);
        EXPECT_EQ(EntryOf(m_Lists->Rects[m_Lists->Rects.Size() - 1].CBIndices).BlockValue, row.Word);
    }
}

} // namespace
} // namespace mirzel
