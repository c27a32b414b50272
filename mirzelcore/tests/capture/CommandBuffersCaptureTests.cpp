#include "BackendStreamTestSupport.h"
#include "SceneTestSupport.h"

#include "capture/CaptureByteBlock.h"
#include "capture/CaptureFormat.h"
#include "capture/CapturedBufferAccess.h"
#include "capture/ObfuscateCaptureImage.h"
#include "capture/RemapCommandsForCapture.h"
#include "memory/RecycledBlocks.h"
#include "path/SharedPathData.h"
#include "recording/Shader.h"
#include "scene/SceneShaderManager.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/Typeface.h"

#include <mirzel/CaptureBytes.h>
#include <mirzel/CommandBuffersReplay.h>
#include <mirzel/ImageCodec.h>
#include <mirzel/Path.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/ShaderManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace mirzel {
namespace {

using testing::Bytes;
namespace B = CaptureFormat::Buffer;

// Content size equals the full size, and the two remaining fields get the same fixed values for
// every image these tests create.
ImageDescription Described(uint32_t width, uint32_t height, uint32_t format, uint16_t levels = 1)
{
    ImageDescription desc;
    desc.Width = width;
    desc.Height = height;
    desc.Format = format;
    desc.ContentWidth = width;
    desc.ContentHeight = height;
    desc.MipLevels = levels;
    desc.Value36 = 2;
    desc.Value56 = 1;
    return desc;
}

// A square of side `size` with its corner at (x, y).
Rect Box(float x, float y, float size = 10.0f)
{
    Rect rect;
    rect.X = x;
    rect.Y = y;
    rect.Width = size;
    rect.Height = size;
    return rect;
}

// The stream of a buffer with its live references turned into first-use
// indices, so that streams of two runs compare byte for byte.
std::vector<uint8_t> IndexedStream(CommandBufferImpl& buffer, CaptureIndexTables& tables)
{
    // The stream is copied because RemapCommandsForCapture rewrites references in place, and the
    // buffer itself must stay intact for the other comparisons.
    const CommandStream& stream = CapturedBufferAccess::Stream(buffer);
    std::vector<uint8_t> bytes(stream.Data(), stream.Data() + stream.Length());
    // The tables keep their entries between calls, so an object met in two buffers keeps one
    // index, and indices on the A and B side line up only if both trees are walked in the same
    // order.
    EXPECT_EQ(RemapCommandsForCapture(bytes.data(), bytes.size(), buffer.GetCommandCount(), tables),
              RemapResult::Done);
    return bytes;
}

class CommandBuffersCaptureTest : public testing::SceneTest {
protected:
    // Replays are released before the base class's TearDown, and the tables and text blocks are
    // reset so no test sees indices left over from another.
    void TearDown() override
    {
        for (CommandBuffersReplay* replay : m_Replays)
            replay->Release();
        m_Replays.clear();
        m_TablesA = CaptureIndexTables{};
        m_TablesB = CaptureIndexTables{};
        m_TextsA.Free();
        m_TextsB.Free();
        SceneTest::TearDown();
    }

    std::vector<uint8_t> Capture(std::vector<CommandBufferImpl*> buffers, int32_t mode = 0)
    {
        std::vector<CommandBuffer*> given(buffers.begin(), buffers.end());
        auto* bytes = static_cast<CaptureBytes*>(m_Scene->CaptureCommandBuffers(given.data(), uint32_t(given.size()),
                                                                                 mode));
        if (!bytes)
            return {};
        std::vector<uint8_t> copy(bytes->Data, bytes->Data + bytes->Size);
        bytes->Release();
        return copy;
    }

    // Only a successful replay is recorded, so TearDown never releases a null.
    CommandBuffersReplay* Replay(const std::vector<uint8_t>& bytes)
    {
        auto* replay = static_cast<CommandBuffersReplay*>(m_Scene->ReplayCommandBuffers(bytes.data(), bytes.size()));
        if (replay)
            m_Replays.push_back(replay);
        return replay;
    }

    // Every part of two buffer trees that replay restores.
    void ExpectSameTree(CommandBufferImpl& a, CommandBufferImpl& b)
    {
        SCOPED_TRACE(::testing::Message() << "buffer " << a.BufferId());
        using Access = CapturedBufferAccess;
        // Comparing indexed streams checks record order and every remapped reference at once; the
        // later lookups in the shader and image tables depend on the entries this step adds.
        EXPECT_EQ(IndexedStream(a, m_TablesA), IndexedStream(b, m_TablesB));
        EXPECT_EQ(a.GetCommandCount(), b.GetCommandCount());
        EXPECT_EQ(a.BufferId(), b.BufferId());
        EXPECT_EQ(Access::NestingDepth(a), Access::NestingDepth(b));
        EXPECT_EQ(Access::UsesStencil(a), Access::UsesStencil(b));
        EXPECT_EQ(Access::UsesClipMask(a), Access::UsesClipMask(b));
        // Each state slot names an offset and width inside a buffer, and the same bytes are
        // compared on both sides, with the offset streamed to identify a mismatch.
        uint32_t slotCount = 0;
        const auto* slots = Access::StateSlots(slotCount);
        for (uint32_t i = 0; i < slotCount; ++i)
            EXPECT_EQ(std::memcmp(slots[i].Field(a), slots[i].Field(b), slots[i].Width), 0) << slots[i].Offset;
        EXPECT_EQ(std::vector<uint8_t>(Access::TextBytes(a).begin(), Access::TextBytes(a).end()),
                  std::vector<uint8_t>(Access::TextBytes(b).begin(), Access::TextBytes(b).end()));
        ASSERT_EQ(Access::DashValues(a).Size(), Access::DashValues(b).Size());
        ASSERT_EQ(Access::MarkerNames(a).Size(), Access::MarkerNames(b).Size());
        for (uint32_t i = 0; i < Access::MarkerNames(a).Size(); ++i) {
            EXPECT_EQ(std::string_view(Access::MarkerNames(a)[i].Data(), Access::MarkerNames(a)[i].Size()),
                      std::string_view(Access::MarkerNames(b)[i].Data(), Access::MarkerNames(b)[i].Size()));
        }
        // Paths match by their command bytes, their command count and the five-word atlas key.
        ASSERT_EQ(Access::Paths(a).Size(), Access::Paths(b).Size());
        for (uint32_t i = 0; i < Access::Paths(a).Size(); ++i) {
            const SharedPathData& p = *Access::Paths(a)[i];
            const SharedPathData& q = *Access::Paths(b)[i];
            EXPECT_EQ(std::vector<uint8_t>(p.Bytes().Data(), p.Bytes().Data() + p.Bytes().Length()),
                      std::vector<uint8_t>(q.Bytes().Data(), q.Bytes().Data() + q.Bytes().Length()));
            EXPECT_EQ(p.CommandCount(), q.CommandCount());
            uint32_t keyA[5];
            uint32_t keyB[5];
            p.GetAtlasKey(keyA);
            q.GetAtlasKey(keyB);
            EXPECT_EQ(std::memcmp(keyA, keyB, sizeof(keyA)), 0);
        }
        // Each image update is followed to its pixel block on its own side, so only the pixel
        // lengths and contents must agree, not where the blocks sit.
        ASSERT_EQ(a.ImageUpdates().Size(), b.ImageUpdates().Size());
        for (uint32_t i = 0; i < a.ImageUpdates().Size(); ++i) {
            const PixelBlock& pa = a.PixelBlocks()[uint32_t(a.ImageUpdates()[i].PixelBlock)];
            const PixelBlock& pb = b.PixelBlocks()[uint32_t(b.ImageUpdates()[i].PixelBlock)];
            ASSERT_EQ(pa.Length, pb.Length);
            EXPECT_EQ(std::memcmp(pa.Data, pb.Data, pa.Length), 0);
        }

        auto& sa = Access::Sublayers(a);
        auto& sb = Access::Sublayers(b);
        ASSERT_EQ(sa.Size(), sb.Size());
        for (uint32_t i = 0; i < sa.Size(); ++i) {
            // Sublayer paint objects compare by their index in the tables, since the replay holds
            // different objects; the asserts require each one to have been indexed by a remap done
            // before this point.
            EXPECT_EQ(sa[i].Inline, sb[i].Inline);
            ASSERT_EQ(sa[i].ShaderCount, sb[i].ShaderCount);
            for (uint32_t k = 0; k < sa[i].ShaderCount; ++k) {
                uint32_t indexA = 0;
                uint32_t indexB = 0;
                ASSERT_TRUE(m_TablesA.Shaders.IndexOf(reinterpret_cast<uintptr_t>(sa[i].Shaders[k]), indexA));
                ASSERT_TRUE(m_TablesB.Shaders.IndexOf(reinterpret_cast<uintptr_t>(sb[i].Shaders[k]), indexB));
                EXPECT_EQ(indexA, indexB) << "sublayer paint object " << k;
            }
            // The replayed child must point back at the replayed parent b, not at anything from
            // the original tree.
            EXPECT_EQ(sb[i].Child->Parent(), &b);
            // The 64 bytes are the 16 matrix floats compared bit for bit, so an inverse rebuilt
            // with other rounding fails here; the fixture's skew matrix makes such rounding
            // differ.
            EXPECT_EQ(std::memcmp(sa[i].Child->SublayerMatrix().M, sb[i].Child->SublayerMatrix().M, 64), 0);
            EXPECT_EQ(std::memcmp(sa[i].Child->SublayerInverse().M, sb[i].Child->SublayerInverse().M, 64), 0);
            ExpectSameTree(*sa[i].Child, *sb[i].Child);
        }
        auto& na = Access::NestedBuffers(a);
        auto& nb = Access::NestedBuffers(b);
        ASSERT_EQ(na.Size(), nb.Size());
        // A nested entry is matched to the sublayer slot holding the same child buffer, or -1 if
        // none does, and both sides must agree. Sublayer children were already compared above, so
        // only the others recurse here.
        for (uint32_t i = 0; i < na.Size(); ++i) {
            int32_t childA = -1;
            int32_t childB = -1;
            for (uint32_t j = 0; j < sa.Size(); ++j) {
                childA = sa[j].Child == na[i].Buffer ? int32_t(j) : childA;
                childB = sb[j].Child == nb[i].Buffer ? int32_t(j) : childB;
            }
            EXPECT_EQ(childA, childB) << "nested entry " << i;
            // Owned is checked only on the replay side, where the replayed tree holds each nested
            // buffer itself.
            EXPECT_EQ(nb[i].Owned, 1) << "replayed buffers have no other owner";
            if (childA == -1)
                ExpectSameTree(*na[i].Buffer, *nb[i].Buffer);
        }
    }

    // Paint objects met by ExpectSameTree, pairwise: same kind and the same
    // values (pattern images by their place in the image tables).
    void ExpectSameShaders()
    {
        // Shaders holds each paint object's address as an integer, in first-use order, so entry i
        // on both sides is the same object of the capture.
        ASSERT_EQ(m_TablesA.Shaders.Size(), m_TablesB.Shaders.Size());
        for (uint32_t i = 0; i < m_TablesA.Shaders.Size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "paint object " << i);
            const auto& a = *reinterpret_cast<const Shader*>(uintptr_t(m_TablesA.Shaders[i]));
            const auto& b = *reinterpret_cast<const Shader*>(uintptr_t(m_TablesB.Shaders[i]));
            ASSERT_EQ(a.Type(), b.Type());
            ShaderConstants ca;
            ShaderConstants cb;
            a.FillConstants(ca);
            b.FillConstants(cb);
            EXPECT_EQ(std::memcmp(&ca, &cb, sizeof(ca)), 0) << "constants";
            float ta[16] = {};
            float tb[16] = {};
            a.GetTransform(ta);
            b.GetTransform(tb);
            EXPECT_EQ(std::memcmp(ta, tb, sizeof(ta)), 0) << "transform";
            EXPECT_EQ(a.GetRenderFlags(), b.GetRenderFlags());
            // Gradient stops carry one offset and four colour floats each, so colour arrays are 4
            // * n long.
            if (IsGradientShader(a.Type())) {
                const auto& ga = static_cast<const GradientShader&>(a);
                const auto& gb = static_cast<const GradientShader&>(b);
                ASSERT_EQ(ga.StopCount(), gb.StopCount());
                const uint32_t n = ga.StopCount();
                EXPECT_EQ(std::vector<float>(ga.Offsets(), ga.Offsets() + n),
                          std::vector<float>(gb.Offsets(), gb.Offsets() + n));
                EXPECT_EQ(std::vector<float>(ga.Colors(), ga.Colors() + 4 * n),
                          std::vector<float>(gb.Colors(), gb.Colors() + 4 * n));
                EXPECT_EQ(std::vector<float>(ga.SourceColors(), ga.SourceColors() + 4 * n),
                          std::vector<float>(gb.SourceColors(), gb.SourceColors() + 4 * n));
                EXPECT_EQ(ga.RenderFlagMode(), gb.RenderFlagMode());
            } else if (a.Type() == ShaderType::Texture) {
                ShaderTextureDescription da = static_cast<const ShaderTexture&>(a).Description();
                ShaderTextureDescription db = static_cast<const ShaderTexture&>(b).Description();
                uint32_t indexA = 0;
                uint32_t indexB = 0;
                // A pattern's image is compared by its place in the image tables; the id and Third
                // are then cleared so the byte comparison covers only the remaining description.
                ASSERT_TRUE(m_TablesA.Images.IndexOf(da.ImageId, indexA));
                ASSERT_TRUE(m_TablesB.Images.IndexOf(db.ImageId, indexB));
                EXPECT_EQ(indexA, indexB);
                da.ImageId = db.ImageId = 0;
                da.Third = db.Third = 0;
                EXPECT_EQ(std::memcmp(&da, &db, sizeof(da)), 0);
            } else if (a.Type() == ShaderType::Filter) {
                const auto& fa = static_cast<const FilterShader&>(a);
                const auto& fb = static_cast<const FilterShader&>(b);
                ASSERT_EQ(fa.EntryCount(), fb.EntryCount());
                EXPECT_EQ(std::memcmp(fa.Entries(), fb.Entries(), fa.EntryCount() * sizeof(FilterEntry)), 0);
            } else if (a.Type() == ShaderType::BlendMode) {
                EXPECT_EQ(static_cast<const BlendModeShader&>(a).Mode(), static_cast<const BlendModeShader&>(b).Mode());
            } else if (a.Type() == ShaderType::CustomEffect) {
                const auto& ea = static_cast<const CustomEffectShader&>(a);
                const auto& eb = static_cast<const CustomEffectShader&>(b);
                EXPECT_STREQ(ea.Name().Data(), eb.Name().Data());
                EXPECT_STREQ(ea.Second().Data(), eb.Second().Data());
                EXPECT_STREQ(ea.Third().Data(), eb.Third().Data());
                // 64 bytes of effect parameters are compared raw.
                EXPECT_EQ(std::memcmp(ea.Parameters(), eb.Parameters(), 64), 0);
            }
        }
    }

    // A root buffer that creates a 4 x 4 atlas and draws "AVA" in a typeface
    // described on it (description type `kind`): two glyphs, a third entry
    // known only as the first of a kerning pair, three pairs.
    struct GlyphTableText {
        // The root buffer that creates the atlas and draws the text.
        CommandBufferImpl* Root = nullptr;
        // Id returned by CreateTypefaceFromDescription.
        uint32_t Typeface = 0;
        // Image id of the 4 x 4 atlas, also listed in the typeface description.
        uint32_t Atlas = 0;
    };
    GlyphTableText MakeGlyphTableText(uint32_t kind)
    {
        // Sixty-four bytes filled with i * 5 + 1 on each call, so every call hands the same pixels
        // to CreateImageWithData.
        static uint8_t pixels[64];
        for (uint32_t i = 0; i < sizeof(pixels); ++i)
            pixels[i] = uint8_t(i * 5 + 1);
        GlyphTableText made;
        made.Atlas = Library::GetImageName().Id;
        made.Root = Make();
        made.Root->CreateImageWithData(Image{made.Atlas}, Described(4, 4, 0), pixels, sizeof(pixels), false);
        const DescribedGlyph glyphs[] = {{'A', 0.0f, 0.0f, 2.0f, 3.0f, 0.5f, -9.0f, 11.0f, 0},
                                         {'V', 2.0f, 0.0f, 2.0f, 3.5f, -0.25f, -8.5f, 10.5f, 0}};
        // 'T' appears only as the first of a pair, which makes the third glyph entry the capture
        // must carry.
        const DescribedKerningPair pairs[] = {{'A', 'V', -1.5f}, {'V', 'A', -1.25f}, {'T', 'A', -2.0f}};
        TypefaceDescription description{};
        description.Kind = kind;
        description.FamilyName = "Atlas Sans";
        description.EmSize = 32; // a power of two: the metrics come back exactly
        description.KindParameter = 6;
        // Kind 0 gives bold only, kind 1 italic only, and kind 2 both, matching the style bytes
        // the glyph-table test expects.
        description.Bold = kind != 1;
        description.Italic = kind != 0;
        description.LineHeight = 40.0f;
        description.Ascent = -28.0f;
        description.Descent = 9.0f;
        description.Glyphs = glyphs;
        description.GlyphCount = 2;
        description.KerningPairs = pairs;
        description.KerningPairCount = 3;
        // The typeface refers to its atlas by image id, so the capture has to carry that image and
        // the replay must point the typeface at the image's new id.
        description.ImageIds = &made.Atlas;
        description.ImageCount = 1;
        made.Typeface = m_Library->GetFontManager()->CreateTypefaceFromDescription(&description);
        Paint paint;
        // TextValue carries the typeface id to the text draw.
        paint.TextValue = int32_t(made.Typeface);
        paint.TextSize = 16.0f;
        made.Root->DrawTextRun("AVA", 3, Point3{10, 20, 0}, nullptr, paint);
        return made;
    }

    // Released and cleared in TearDown.
    std::vector<CommandBuffersReplay*> m_Replays;
    // Index tables for the original side of a comparison.
    CaptureIndexTables m_TablesA;
    // Index tables for the replayed side.
    CaptureIndexTables m_TablesB;
    // Block that m_TablesA.Texts points at in tests that compare text.
    CaptureByteBlock m_TextsA;
    // Block that m_TablesB.Texts points at in tests that compare text.
    CaptureByteBlock m_TextsB;
};

TEST_F(CommandBuffersCaptureTest, NoBuffersGiveTheBareHeader)
{
    const std::vector<uint8_t> bytes = Capture({});
    Bytes expected;
    // Four magic bytes, a version byte and three words make 17 bytes, and nine 12-byte sections (a
    // count and an offset) plus a final word bring the total to 129.
    expected.Raw("REND", 4).U8(45).U32(1).U32(0).U32(0);
    // Every section except the reserved one is empty and points at offset 129, the end of the
    // header; the reserved one has offset 0.
    for (uint32_t at = CaptureFormat::ImagesAt; at < CaptureFormat::ClippingAt; at += 12) {
        if (at == CaptureFormat::ReservedAt)
            expected.U32(0).U64(0);
        else
            expected.U32(0).U64(129);
    }
    expected.U32(0);
    ASSERT_EQ(expected.Size(), 129u);
    EXPECT_EQ(bytes, expected.Get());

    CommandBuffersReplay* replay = Replay(bytes);
    ASSERT_NE(replay, nullptr);
    // Even with no buffers, a replay provides one image creation buffer and a release buffer.
    EXPECT_EQ(replay->RootBufferCount, 0u);
    EXPECT_EQ(replay->ImageCreationBufferCount, 1u);
    EXPECT_NE(replay->ImageReleaseBuffer, nullptr);
}

// A frame with every kind of link and side store: images created with and
// without data (RGBA8 and a raw format with mips), an update, a path, two
// referenced buffers drawn by index, a drawn-as-referenced child, a plain
// child with a name, markers and references behind a PopMarker.
class CaptureFixtureFrame : public CommandBuffersCaptureTest {
protected:
    void SetUp() override
    {
        CommandBuffersCaptureTest::SetUp();
        // Text blocks are attached to the tables because this frame's comparisons include text.
        m_TablesA.Texts = &m_TextsA;
        m_TablesB.Texts = &m_TextsB;
        const uint32_t rgba = Library::GetImageName().Id;
        const uint32_t raw = Library::GetImageName().Id;
        const uint32_t surface = Library::GetImageName().Id;
        for (uint32_t i = 0; i < 16; ++i)
            m_Rgba[i] = uint8_t(i * 16 + 3);
        for (uint32_t i = 0; i < sizeof(m_Raw); ++i)
            m_Raw[i] = uint8_t(200 - i);

        m_Root = Make();
        m_Root->CreateImageWithData(Image{rgba}, Described(2, 2, 0), m_Rgba, sizeof(m_Rgba), false);
        m_Root->CreateImageWithData(Image{raw}, Described(4, 2, 3, 3), m_Raw, sizeof(m_Raw), false);
        m_Root->CreateImage(Image{surface}, Described(8, 8, 0));
        // The update sends the first 8 bytes, one full top level of the raw image.
        m_Root->UpdateImage(Image{raw}, m_Raw, 8, false);
        m_Root->FillRect(Box(0, 0), Paint{});
        // The draw inside the marker and the one after PopMarker check that references on both
        // sides of marker records are remapped.
        m_Root->PushMarker("frame");
        m_Root->DrawImage(Image{rgba}, Box(0, 0, 2), Box(5, 5), Paint{});
        m_Root->PopMarker();
        m_Root->DrawImage(Image{raw}, Box(0, 0, 2), Box(20, 5), Paint{});
        Path* path = Path::Create();
        path->MoveTo(Vec2{0, 0});
        path->LineTo(Vec2{10, 0});
        path->LineTo(Vec2{10, 10});
        path->Close();
        m_Root->FillPath(path, Paint{});
        path->Release();

        m_First = Make();
        m_First->FillRect(Box(1, 1), Paint{});
        m_Second = Make();
        m_Second->DrawImage(Image{surface}, Box(0, 0, 8), Box(30, 5), Paint{});
        // m_First is drawn twice, so the capture must store it once and refer to it by index both
        // times.
        m_Root->DrawCommandBuffer(m_First);
        m_Root->DrawCommandBuffer(m_Second);
        m_Root->DrawCommandBuffer(m_First);

        // True makes the child drawn as a referenced buffer; the later false child is a plain one
        // that gets a name through SetComposition.
        auto* drawn = static_cast<CommandBufferImpl*>(m_Root->CreateSubBuffer(64, SublayerDesc{}, true));
        drawn->FillRect(Box(2, 2), Paint{});
        drawn->EndSublayer();
        auto* named = static_cast<CommandBufferImpl*>(m_Root->CreateSubBuffer(64, SublayerDesc{}, false));
        named->FillRect(Box(3, 3), Paint{});
        named->SetComposition(7, "card", Matrix4{});
        // A skew whose inverse rounds differently in float and double.
        Matrix4 placed;
        placed.M[0] = 0.9f;
        placed.M[1] = 0.7f;
        placed.M[3] = 6.0f;
        placed.M[4] = 0.3f;
        placed.M[5] = 1.9f;
        named->EndSublayer(placed);
        m_Root->FillRect(Box(4, 4), Paint{});
        AddPaintObjects(Image{rgba});
        // The log is cleared so tests see only the messages from capture and replay.
        m_Log.Clear();
    }

    // Fills with a paint object of every kind (the first, a linear ramp with
    // a transform, is what the shader section starts with) and a sublayer
    // with the filter, effect and blend-mode triple.
    void AddPaintObjects(Image pattern)
    {
        // Colours go linear, so that a replay converting them twice shows.
        m_Scene->GetShaderManager()->SetTargetFormat(1);
        // Nine paint objects are made in total: six fills here and three for the sublayer, the
        // count the replay test expects.
        ShaderManager& manager = *m_Scene->GetShaderManager();
        const float colors[] = {1.0f, 0.8f, 0.2f, 0.1f, 0.5f, 0.3f, 0.6f, 0.9f, 1.0f, 0.0f, 0.4f, 0.7f};
        const float ramp[] = {0.0f, 0.3f, 1.0f};
        const float middle[] = {0.0f, 0.5f, 1.0f};
        const float skew[16] = {1.0f, 0.5f, 0, 3.0f, 0.25f, 2.0f, 0, -1.0f, 0, 0, 1, 0, 0, 0, 0, 1};
        GradientDescription linear{colors, ramp, 3, skew, 1};
        // The pair gradient is built with one stop and then replaced by two offsets, 0 and 1.
        GradientDescription pair{colors, ramp + 1, 1, nullptr, 2};
        const float two[] = {0.0f, 1.0f};
        pair.Offsets = two;
        pair.StopCount = 2;
        GradientDescription three{colors, middle, 3, nullptr, 0};
        // Only linear records keep a transform.
        GradientDescription plainRamp{colors, ramp, 3, nullptr, 2};
        const Vec2 points[2] = {{1, 2}, {30, 40}};
        ShaderTextureDescription patternDesc;
        patternDesc.ImageId = int32_t(pattern.Id);
        patternDesc.RepeatMode = 1;
        patternDesc.SourceWidth = 2.0f;
        patternDesc.SourceHeight = 2.0f;
        patternDesc.Further[1] = 4.0f;
        patternDesc.Further[2] = 5.0f;
        patternDesc.HasSourceRect = 1;
        FilterEntry shadow;
        shadow.Kind = FilterDropShadow;
        shadow.Values[0] = 2.0f;
        shadow.Values[1] = 3.0f;
        shadow.Values[2] = 1.5f;
        shadow.Values[3] = 0.5f;
        shadow.Values[4] = 0.25f;
        shadow.Values[5] = 0.75f;
        shadow.Values[6] = 1.0f;
        CustomEffectDescription effect;
        effect.Name = "glow";
        effect.Third = "soft";
        effect.Parameters[3] = 0x40490FDBu;
        // Each shader is released right after its fill, and the buffer's records are all that
        // still refer to it.
        Shader* fills[] = {
            manager.CreateLinearGradient(points, linear),
            manager.CreateRadialGradient({5, 6}, 7.0f, 0.5f, pair),
            manager.CreateConicGradient({8, 9}, 0.25f, 0.5f, 3.0f, three),
            manager.CreateTwoPointGradient({1, 1}, 2.0f, {9, 9}, 6.0f, plainRamp),
            manager.CreateTextureShader(patternDesc),
            manager.CreateBlendModeShader(3),
        };
        float x = 40.0f;
        for (Shader* shader : fills) {
            ASSERT_NE(shader, nullptr);
            m_Root->FillRect(Box(x, 40), Paint{}, shader);
            shader->Release();
            x += 12.0f;
        }
        Shader* layered[] = {manager.CreateFilterShader(&shadow, 1), manager.CreateCustomEffectShader(effect),
                             manager.CreateBlendModeShader(5)};
        for (Shader* shader : layered)
            ASSERT_NE(shader, nullptr);
        // The three layered objects become the sublayer's shaders, which ExpectSameTree matches by
        // table index.
        auto* child = static_cast<CommandBufferImpl*>(m_Root->BeginSublayer(64, SublayerDesc{}, layered, 3, false));
        for (Shader* shader : layered)
            shader->Release();
        ASSERT_NE(child, nullptr);
        child->FillRect(Box(5, 5), Paint{});
        child->EndSublayer();
    }

    CommandBufferImpl* m_Root = nullptr;
    CommandBufferImpl* m_First = nullptr;
    CommandBufferImpl* m_Second = nullptr;
    uint8_t m_Rgba[16] = {};
    uint8_t m_Raw[8 + 2 + 1] = {}; // 4x2, 2x1 and 1x1 bytes
};

// The pixels a creation buffer holds for the image created with `length`
// bytes; images are numbered by first use, so the order says little.
const PixelBlock* CreatedBlock(CommandBuffer* buffer, uint32_t length)
{
    // A creation buffer is searched by pixel length because ids follow first use; 16 bytes mark
    // the RGBA8 image and 11 bytes the raw one.
    auto* creation = static_cast<CommandBufferImpl*>(buffer);
    for (const ImageCreationWithData& created : creation->ImageCreationsWithData()) {
        const PixelBlock& block = creation->PixelBlocks()[uint32_t(created.PixelBlock)];
        if (block.Length == length)
            return &block;
    }
    return nullptr;
}

TEST_F(CaptureFixtureFrame, ReplayRebuildsEveryBufferWithItsLinksAndState)
{
    const std::vector<uint8_t> bytes = Capture({m_Root});
    ASSERT_FALSE(bytes.empty());
    // "not supported" messages would mean a record or object was left out of the capture.
    EXPECT_EQ(CountLogged("not supported"), 0u);

    CommandBuffersReplay* replay = Replay(bytes);
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(m_Log.Texts().empty()) << ::testing::PrintToString(m_Log.Texts());
    ASSERT_EQ(replay->RootBufferCount, 1u);
    ExpectSameTree(*m_Root, *static_cast<CommandBufferImpl*>(replay->RootBuffers[0]));
    // Six fill objects plus the three sublayer objects give nine.
    EXPECT_EQ(m_TablesA.Shaders.Size(), 9u);
    ExpectSameShaders();

    // The creation buffer re-creates each image under a new id, with its
    // pixels (the RGBA8 one through PNG), and the release buffer drops them.
    auto* creation = static_cast<CommandBufferImpl*>(replay->ImageCreationBuffers[0]);
    // Two images were created with pixels and one, the 8 x 8 surface, without.
    ASSERT_EQ(creation->ImageCreationsWithData().Size(), 2u);
    ASSERT_EQ(creation->ImageCreations().Size(), 1u);
    const PixelBlock* rgba = CreatedBlock(creation, sizeof(m_Rgba));
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(std::memcmp(rgba->Data, m_Rgba, sizeof(m_Rgba)), 0);
    const PixelBlock* raw = CreatedBlock(creation, sizeof(m_Raw));
    ASSERT_NE(raw, nullptr) << "every mip level";
    EXPECT_EQ(std::memcmp(raw->Data, m_Raw, sizeof(m_Raw)), 0);
    // The release buffer destroys all three images the creation buffer made.
    EXPECT_EQ(static_cast<CommandBufferImpl*>(replay->ImageReleaseBuffer)->DestroyedImages().Size(), 3u);
    const int32_t first = creation->ImageCreationsWithData()[0].Id;
    EXPECT_EQ(creation->ImageCreationsWithData()[1].Id, first + 1) << "ids in image-index order";

    // The scene executes creation, roots and release without complaint.
    std::vector<CommandBuffer*> frame = {replay->ImageCreationBuffers[0], replay->RootBuffers[0],
                                         replay->ImageReleaseBuffer};
    // Creation must come before the roots that draw the images, and release after them.
    SceneBackendBuffers* processed = m_Scene->ProcessBuffers(frame.data(), uint32_t(frame.size()), nullptr);
    ASSERT_NE(processed, nullptr);
    processed->Release();
}

TEST_F(CaptureFixtureFrame, CaptureOfAReplayIsTheSameCapture)
{
    const std::vector<uint8_t> first = Capture({m_Root});
    CommandBuffersReplay* replay = Replay(first);
    ASSERT_NE(replay, nullptr);
    // The replayed roots hold no creations: those sit in the creation buffer,
    // which goes first; its record is all that differs besides capacities.
    std::vector<CommandBufferImpl*> again = {static_cast<CommandBufferImpl*>(replay->ImageCreationBuffers[0]),
                                             static_cast<CommandBufferImpl*>(replay->RootBuffers[0])};
    // The creation buffer goes first so its images exist before the root that uses them is
    // captured again.
    const std::vector<uint8_t> second = Capture(again);
    ASSERT_FALSE(second.empty());
    uint32_t buffersFirst = 0;
    uint32_t buffersSecond = 0;
    std::memcpy(&buffersFirst, first.data() + CaptureFormat::BuffersAt, 4);
    std::memcpy(&buffersSecond, second.data() + CaptureFormat::BuffersAt, 4);
    // The buffer count is read from the first word at BuffersAt; the extra buffer is the creation
    // buffer.
    EXPECT_EQ(buffersSecond, buffersFirst + 1);
    uint32_t imagesFirst = 0;
    uint32_t imagesSecond = 0;
    std::memcpy(&imagesFirst, first.data() + CaptureFormat::ImagesAt, 4);
    std::memcpy(&imagesSecond, second.data() + CaptureFormat::ImagesAt, 4);
    // The same three images appear in both captures.
    EXPECT_EQ(imagesSecond, imagesFirst);
}

TEST_F(CaptureFixtureFrame, ReferencesBehindUnknownRecordsStillReachTheirImages)
{
    // The image drawn after PopMarker must come back under its new id.
    const std::vector<uint8_t> bytes = Capture({m_Root});
    CommandBuffersReplay* replay = Replay(bytes);
    ASSERT_NE(replay, nullptr);
    auto* creation = static_cast<CommandBufferImpl*>(replay->ImageCreationBuffers[0]);
    uint32_t rawId = 0;
    for (const ImageCreationWithData& created : creation->ImageCreationsWithData())
        if (creation->PixelBlocks()[uint32_t(created.PixelBlock)].Length == sizeof(m_Raw))
            rawId = uint32_t(created.Id);
    auto* root = static_cast<CommandBufferImpl*>(replay->RootBuffers[0]);
    const CommandStream& stream = CapturedBufferAccess::Stream(*root);
    bool found = false;
    // Records are walked by the size of their type byte; in a DrawImageCommand the image id sits
    // at byte 20.
    for (uint64_t at = 0; at < stream.Length(); at += RecordedCommandSize(stream.Data()[at])) {
        if (stream.Data()[at] == uint8_t(RecordedCommandType::DrawImageCommand)) {
            uint32_t id = 0;
            std::memcpy(&id, stream.Data() + at + 20, 4);
            // Of the two image draws, only the raw image's draw, which follows PopMarker, matches
            // rawId, so finding it shows the remap went past the marker records.
            found = found || id == rawId;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(CountLogged("unknown recorded command"), 0u);
}

TEST_F(CaptureFixtureFrame, ObfuscatedCapturesHideColoursButKeepOrDropAlpha)
{
    // Mode 1 must keep this alpha of 7, and mode 2 must make it 255.
    m_Rgba[3] = 7; // a translucent pixel
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        CommandBuffersReplay* replay = Replay(Capture({m_Root}, mode));
        ASSERT_NE(replay, nullptr);
        const PixelBlock* rgba = CreatedBlock(replay->ImageCreationBuffers[0], sizeof(m_Rgba));
        const PixelBlock* rawBlock = CreatedBlock(replay->ImageCreationBuffers[0], sizeof(m_Raw));
        ASSERT_TRUE(rgba && rawBlock);
        const auto* pixels = static_cast<const uint8_t*>(rgba->Data);
        // Each later pixel's three colour bytes equal the first's, so the 2 x 2 level holds one
        // colour.
        for (uint32_t i = 1; i < 4; ++i)
            EXPECT_EQ(std::memcmp(pixels, pixels + 4 * i, 3), 0) << "one colour per level";
        EXPECT_EQ(pixels[3], mode == 1 ? 7 : 255);
        const auto* raw = static_cast<const uint8_t*>(rawBlock->Data);
        // Level 0 of the raw image is its first 8 bytes (4 x 2), all one value, and level 1 starts
        // at byte 8 with a different one.
        EXPECT_EQ(std::vector<uint8_t>(raw, raw + 8), std::vector<uint8_t>(8, raw[0]));
        EXPECT_NE(raw[8], raw[0]) << "the next level takes the next table entry";
    }
}

TEST_F(CommandBuffersCaptureTest, BuffersDrawingEachOtherInACycleAreRefused)
{
    CommandBufferImpl* a = Make();
    CommandBufferImpl* b = Make();
    a->DrawCommandBuffer(b);
    b->DrawCommandBuffer(a);
    // The baseline is taken after the buffers exist, so a refused capture must free all it
    // allocated.
    const size_t before = m_Allocator.Outstanding();
    EXPECT_TRUE(Capture({a}).empty());
    EXPECT_EQ(CountLogged("in a cycle"), 1u);
    EXPECT_EQ(m_Allocator.Outstanding(), before);
}

TEST_F(CaptureFixtureFrame, DamagedCapturesAreRefusedWithOneMessageAndNothingKept)
{
    const std::vector<uint8_t> good = Capture({m_Root});
    ASSERT_FALSE(good.empty());
    // Blocks that released paths keep for later ones are not held by a
    // replay.
    DrainRecycledBlocks();
    const size_t before = m_Allocator.Outstanding();
    // A refusal must return null and log exactly one Error containing the given text, with no
    // allocation left after recycled blocks are drained.
    auto expectRefused = [&](const std::vector<uint8_t>& bytes, const char* text) {
        m_Log.Clear();
        EXPECT_EQ(m_Scene->ReplayCommandBuffers(bytes.data(), bytes.size()), nullptr);
        const auto messages = m_Log.Messages();
        ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(m_Log.Texts());
        EXPECT_EQ(messages[0].Severity, Logging::Error);
        EXPECT_NE(messages[0].Text.find(text), std::string::npos) << messages[0].Text;
        DrainRecycledBlocks();
        EXPECT_EQ(m_Allocator.Outstanding(), before);
    };
    // Copies the good capture and overwrites the bytes at `at` with the raw value, as wide as its
    // type.
    auto patched = [&](uint32_t at, auto value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + at, &value, sizeof(value));
        return bytes;
    };

    expectRefused(patched(0, uint8_t('X')), "This file is not valid capture");
    // These version bytes are refused, while 40, 42, 44 and 45 are replayed elsewhere in this
    // file.
    for (uint8_t version : {41, 46, 0, 2}) {
        SCOPED_TRACE(uint32_t(version));
        expectRefused(patched(CaptureFormat::VersionAt, version), "is not supported by this executable.");
    }
    expectRefused(patched(CaptureFormat::PlatformAt, uint32_t(2)), "different Platform Configuration");

    uint64_t buffers = 0;
    // The 8 bytes after the buffer count hold the offset of the first buffer descriptor, and the
    // field offsets in B are relative to it.
    std::memcpy(&buffers, good.data() + CaptureFormat::BuffersAt + 4, 8);
    const uint32_t descriptor = uint32_t(buffers);
    uint64_t shaders = 0;
    std::memcpy(&shaders, good.data() + CaptureFormat::ShadersAt + 4, 8);
    const auto linear = uint32_t(shaders); // type, then the 88-byte payload
    // Each case sets one count, length, offset or index far beyond the file or the tables it
    // refers to; the number is traced with each failure.
    const std::pair<uint32_t, std::vector<uint8_t>> huge[] = {
        {0, patched(CaptureFormat::ImagesAt, uint32_t(0xFFFFFFFF))},
        {1, patched(CaptureFormat::BuffersAt, uint32_t(0x10000000))},
        {2, patched(CaptureFormat::TextBlockAt, uint32_t(0xFFFFFFF0))},
        {3, patched(CaptureFormat::PathsAt + 4, uint64_t(1) << 62)},
        {4, patched(descriptor + B::StorageSize, uint64_t(1) << 40)},
        {5, patched(descriptor + B::UsedLength, uint64_t(1) << 40)},
        {6, patched(descriptor + B::MarkerNameCount, uint64_t(1) << 61)},
        {7, patched(descriptor + B::TextLength, ~uint64_t(0))},
        {8, patched(descriptor + B::TargetImage, int32_t(99))},
        {9, patched(descriptor + B::SublayerShaderCount, uint32_t(4))},
        {10, patched(descriptor + B::FirstPath, uint32_t(0xFFFFFFFF))},
        {11, patched(descriptor + B::RecordCount, uint64_t(1) << 20)},
        {12, patched(descriptor + B::Depth, uint32_t(3))},
        {13, patched(linear + 4 + 84, uint32_t(0x0FFFFFFF))},
        {14, patched(linear, uint32_t(16))},
        {15, patched(CaptureFormat::ShadersAt, uint32_t(0x40000000))},
    };
    for (const auto& [index, bytes] : huge) {
        SCOPED_TRACE(index);
        expectRefused(bytes, "This capture is damaged: ");
    }

    // Every cut, at every record and section boundary and in between.
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        m_Log.Clear();
        EXPECT_EQ(m_Scene->ReplayCommandBuffers(good.data(), length), nullptr);
        EXPECT_EQ(m_Log.Messages().size(), 1u);
        EXPECT_EQ(m_Allocator.Outstanding(), before);
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST_F(CommandBuffersCaptureTest, OlderConicGradientsTurnFullCircles)
{
    const float colors[] = {1, 0, 0, 1, 0, 0, 1, 1};
    const float offsets[] = {0, 1};
    // Rotation 0.25, with 0.5 and 3.0 as the start and end angles the older layout lacks.
    Shader* conic = m_Scene->GetShaderManager()->CreateConicGradient({8, 9}, 0.25f, 0.5f, 3.0f,
                                                                     GradientDescription{colors, offsets, 2, nullptr, 1});
    ASSERT_NE(conic, nullptr);
    CommandBufferImpl* root = Make();
    root->FillRect(Box(0, 0), Paint{}, conic);
    conic->Release();
    std::vector<uint8_t> bytes = Capture({root});
    ASSERT_FALSE(bytes.empty());

    // Older writers stored one angle: drop the start and end angles and move
    // the sections behind them.
    uint64_t record = 0;
    std::memcpy(&record, bytes.data() + CaptureFormat::ShadersAt + 4, 8);
    // The cut starts 12 bytes into the record's payload, past the 4-byte type word, and removes
    // the 8 bytes of the two angles.
    const auto cut = ptrdiff_t(record + 4 + 12);
    bytes.erase(bytes.begin() + cut, bytes.begin() + cut + 8);
    for (uint32_t at = CaptureFormat::ImagesAt; at < CaptureFormat::ClippingAt; at += 12) {
        uint64_t offset = 0;
        std::memcpy(&offset, bytes.data() + at + 4, 8);
        // Every section that starts after the shortened record moves 8 bytes earlier.
        if (offset > record) {
            offset -= 8;
            std::memcpy(bytes.data() + at + 4, &offset, 8);
        }
    }
    // The file is edited once, and each version byte must read the record in the shorter layout.
    for (uint8_t version : {40, 42}) {
        SCOPED_TRACE(uint32_t(version));
        bytes[CaptureFormat::VersionAt] = version;
        CommandBuffersReplay* replay = Replay(bytes);
        ASSERT_NE(replay, nullptr) << ::testing::PrintToString(m_Log.Texts());
        const CommandStream& stream = CapturedBufferAccess::Stream(*static_cast<CommandBufferImpl*>(replay->RootBuffers[0]));
        uint64_t at = 0;
        while (at < stream.Length() && stream.Data()[at] != uint8_t(RecordedCommandType::FillRectWithShaderCommand))
            at += RecordedCommandSize(stream.Data()[at]);
        ASSERT_LT(at, stream.Length());
        uint64_t address = 0;
        // The FillRectWithShaderCommand holds the paint object's address at byte 32, which points
        // at the replayed shader.
        std::memcpy(&address, stream.Data() + at + 32, 8);
        const auto& replayed = *reinterpret_cast<const ConicGradientShader*>(uintptr_t(address));
        EXPECT_EQ(replayed.Rotation(), 0.25f);
        EXPECT_EQ(replayed.StartAngle(), 0.0f);
        // Without stored angles, the replay starts at 0 and ends at a full turn while keeping the
        // rotation.
        EXPECT_EQ(replayed.EndAngle(), ConicGradientShader::FullTurn);
        EXPECT_EQ(replayed.RenderFlagMode(), 1u);
        EXPECT_EQ(replayed.StopCount(), 2u);
    }
}

TEST_F(CommandBuffersCaptureTest, TextComesBackWithItsFontFile)
{
    FontManager& fonts = *m_Library->GetFontManager();
    // The bytes outlive the library, which closes the typeface at its end.
    static const std::vector<uint8_t> file = [] {
        // The test needs this font file on the system; ASSERT_FALSE fails the test if it cannot be
        // read.
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_FALSE(file.empty());
    const int32_t typeface =
        fonts.CreateTypeface(MemoryStreamReader::Create(file.data(), uint32_t(file.size())), TypefaceCreation{2, 0});
    ASSERT_GE(typeface, 0);
    CommandBufferImpl* root = Make();
    Paint paint;
    paint.TextValue = typeface;
    paint.TextSize = 18.0f;
    root->DrawTextRun("Hello", 5, Point3{10, 20, 0}, nullptr, paint);
    root->DrawText("Hi", 2, Point3{10, 40, 0}, nullptr, Color{}, paint);
    root->DrawTextRun("again", 5, Point3{10, 60, 0}, nullptr, paint);
    const std::vector<uint8_t> bytes = Capture({root});
    ASSERT_FALSE(bytes.empty()) << ::testing::PrintToString(m_Log.Texts());
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + CaptureFormat::TypefacesAt, 4);
    // The count is the first word of the typeface section; three draws with one typeface give one
    // record.
    EXPECT_EQ(count, 1u) << "one record however often it is used";

    const size_t before = m_Allocator.Outstanding();
    const uint32_t typefacesBefore = fonts.GetTypefaceCount();
    CommandBuffersReplay* replay = static_cast<CommandBuffersReplay*>(m_Scene->ReplayCommandBuffers(bytes.data(), bytes.size()));
    ASSERT_NE(replay, nullptr) << ::testing::PrintToString(m_Log.Texts());
    auto* replayed = static_cast<CommandBufferImpl*>(replay->RootBuffers[0]);
    // The text blocks are attached because the comparison below includes the drawn text.
    m_TablesA.Texts = &m_TextsA;
    m_TablesB.Texts = &m_TextsB;
    ExpectSameTree(*root, *replayed);
    ASSERT_EQ(m_TablesB.Typefaces.Size(), 1u);
    const uint32_t copy = m_TablesB.Typefaces[0];
    // The replay made its own typeface under a new id.
    EXPECT_NE(copy, uint32_t(typeface));
    Typeface* made = fonts.FindTypeface(copy);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetSdfMode(), 2u);
    EXPECT_TRUE(made->HasFace());
    EXPECT_STREQ(made->GetFamilyName(), fonts.FindTypeface(uint32_t(typeface))->GetFamilyName());
    replay->Release();
    // The tables still hold ids and addresses from the released replay.
    m_TablesA = CaptureIndexTables{}; // the comparison's own tables
    m_TablesB = CaptureIndexTables{};
    EXPECT_EQ(fonts.FindTypeface(copy), nullptr) << "the replay removes its typefaces";
    EXPECT_EQ(fonts.GetTypefaceCount(), typefacesBefore);
    EXPECT_EQ(m_Allocator.Outstanding(), before);

    // Cuts inside the record and its font bytes, and a font file too long
    // for the capture.
    uint64_t record = 0;
    std::memcpy(&record, bytes.data() + CaptureFormat::TypefacesAt + 4, 8);
    // The last cut leaves the font one byte short, given that its bytes begin 20 bytes into the
    // record.
    for (uint64_t cut : {record + 2, record + 10, record + 20, record + 1000, record + 20 + file.size() - 1}) {
        SCOPED_TRACE(cut);
        m_Log.Clear();
        EXPECT_EQ(m_Scene->ReplayCommandBuffers(bytes.data(), cut), nullptr);
        EXPECT_EQ(CountLogged("This capture is damaged: "), 1u) << ::testing::PrintToString(m_Log.Texts());
        EXPECT_EQ(m_Allocator.Outstanding(), before);
    }
    // An 8-byte value of 1 << 40 at record + 12, and a 4-byte value of 7 at the record's start;
    // the width follows from the offset.
    for (const auto& [at, value] : {std::pair<uint64_t, uint64_t>{record + 12, uint64_t(1) << 40},
                                    std::pair<uint64_t, uint64_t>{record, 7}}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(damaged.data() + at, &value, at == record ? 4 : 8);
        m_Log.Clear();
        EXPECT_EQ(m_Scene->ReplayCommandBuffers(damaged.data(), damaged.size()), nullptr);
        EXPECT_EQ(CountLogged("This capture is damaged: "), 1u) << ::testing::PrintToString(m_Log.Texts());
        EXPECT_EQ(m_Allocator.Outstanding(), before);
    }
}

// A described typeface's glyphs, each with its kerning pairs, by code point.
std::vector<std::vector<float>> GlyphTableOf(Typeface& typeface)
{
    std::vector<std::vector<float>> glyphs;
    typeface.VisitDescribedGlyphs([&](const DescribedGlyph& g, const Typeface::KerningPair* pairs, uint32_t count) {
        std::vector<float> entry = {float(g.CodePoint), g.X, g.Y, g.Width, g.Height, g.OffsetX, g.OffsetY, g.Advance,
                                    float(g.ImageIndex)};
        for (uint32_t k = 0; k < count; ++k) {
            entry.push_back(float(pairs[k].Second));
            entry.push_back(pairs[k].Amount);
        }
        glyphs.push_back(entry);
    });
    std::sort(glyphs.begin(), glyphs.end());
    return glyphs;
}

TEST_F(CommandBuffersCaptureTest, GlyphTableTextComesBackWithItsGlyphsAndAtlas)
{
    FontManager& fonts = *m_Library->GetFontManager();
    for (uint32_t kind : {0u, 1u, 2u}) {
        SCOPED_TRACE(kind);
        m_Log.Clear();
        const GlyphTableText text = MakeGlyphTableText(kind);
        Typeface* original = fonts.FindTypeface(text.Typeface);
        ASSERT_NE(original, nullptr);
        const std::vector<uint8_t> bytes = Capture({text.Root});
        ASSERT_FALSE(bytes.empty()) << ::testing::PrintToString(m_Log.Texts());
        EXPECT_EQ(CountLogged("not supported"), 0u);

        uint64_t at = 0;
        std::memcpy(&at, bytes.data() + CaptureFormat::TypefacesAt + 4, 8);
        uint64_t dataAt = 0;
        std::memcpy(&dataAt, bytes.data() + CaptureFormat::ImageDataAt + 4, 8);
        // 4 (type word) + 38 (fixed fields) + 10 (family name) + 3 glyphs of 36 + 3 pairs of 12 +
        // 4 (atlas index) = 200 bytes, and the image data section starts right after.
        ASSERT_EQ(dataAt - at, 4u + 38 + 10 + 3 * 36 + 3 * 12 + 4) << "the record fills its section";
        Bytes header;
        // The kind is stored plus one, the em size is 32, the kind parameter 6 is kept only for
        // kind 1, and the two bytes are bold and italic; then come line height, ascent and
        // descent, and the four counts: name length 10, three glyphs, three pairs, one image.
        header.U32(kind + 1).U32(32).U32(kind == 1 ? 6 : 0).U8(kind != 1).U8(kind != 0);
        header.F32(40.0f).F32(-28.0f).F32(9.0f).U32(10).U32(3).U32(3).U32(1).Raw("Atlas Sans", 10);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + header.Size())),
                  header.Get());
        Bytes glyphA;
        glyphA.U32('A').F32(0).F32(0).F32(2).F32(3).F32(0.5f).F32(-9).F32(11).U32(0);
        EXPECT_NE(std::search(bytes.begin() + ptrdiff_t(at), bytes.end(), glyphA.Get().begin(), glyphA.Get().end()),
                  bytes.end())
            << "a glyph is its code point, placement, metrics and atlas position";
        Bytes pairTA;
        pairTA.U32('T').U32('A').F32(-2.0f);
        EXPECT_NE(std::search(bytes.begin() + ptrdiff_t(at), bytes.end(), pairTA.Get().begin(), pairTA.Get().end()),
                  bytes.end())
            << "a pair is its first and second code point and the adjustment";
        uint32_t atlasIndex = 99;
        // The record's last word is the atlas as an index into the capture's image table.
        std::memcpy(&atlasIndex, bytes.data() + dataAt - 4, 4);
        EXPECT_EQ(atlasIndex, 0u) << "the atlas is the capture's only image";

        const size_t before = m_Allocator.Outstanding();
        const uint32_t typefacesBefore = fonts.GetTypefaceCount();
        auto* replay = static_cast<CommandBuffersReplay*>(m_Scene->ReplayCommandBuffers(bytes.data(), bytes.size()));
        ASSERT_NE(replay, nullptr) << ::testing::PrintToString(m_Log.Texts());
        EXPECT_TRUE(m_Log.Texts().empty()) << ::testing::PrintToString(m_Log.Texts());
        m_TablesA.Texts = &m_TextsA;
        m_TablesB.Texts = &m_TextsB;
        ExpectSameTree(*text.Root, *static_cast<CommandBufferImpl*>(replay->RootBuffers[0]));
        ASSERT_EQ(m_TablesB.Typefaces.Size(), 1u);
        Typeface* made = fonts.FindTypeface(m_TablesB.Typefaces[0]);
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made, original);
        EXPECT_EQ(made->GetRenderingAlgorithm(), original->GetRenderingAlgorithm());
        // The generation size comes from the em size of 32.
        EXPECT_EQ(made->GetGenerationSize(), 32u);
        EXPECT_EQ(made->GetSpread(), original->GetSpread());
        EXPECT_EQ(made->GetStyleFlags(), original->GetStyleFlags());
        EXPECT_STREQ(made->GetFamilyName(), "Atlas Sans");
        EXPECT_EQ(made->GetShapingMode(), ShapingMode::DescribedKerning);
        TypefaceMetrics ma{};
        TypefaceMetrics mb{};
        // The metrics are compared as raw bytes, which works because an em size of 32 keeps the
        // scaled values exact.
        original->GetScaledMetrics(&ma, 20.0f);
        made->GetScaledMetrics(&mb, 20.0f);
        EXPECT_EQ(std::memcmp(&ma, &mb, sizeof(ma)), 0) << "metrics";
        EXPECT_EQ(GlyphTableOf(*made), GlyphTableOf(*original));
        EXPECT_EQ(GlyphTableOf(*made).size(), 3u) << "the kerning-only entry too";
        auto* creation = static_cast<CommandBufferImpl*>(replay->ImageCreationBuffers[0]);
        ASSERT_EQ(creation->ImageCreationsWithData().Size(), 1u);
        uint32_t atlasCount = 0;
        const uint32_t* atlases = made->GetAtlasImageIds(atlasCount);
        ASSERT_EQ(atlasCount, 1u);
        EXPECT_EQ(int32_t(atlases[0]), creation->ImageCreationsWithData()[0].Id) << "the atlas under its new id";

        const uint32_t copy = m_TablesB.Typefaces[0];
        replay->Release();
        m_TablesA = CaptureIndexTables{};
        m_TablesB = CaptureIndexTables{};
        // After Release the copy is gone and the typeface count is back to where it was.
        EXPECT_EQ(fonts.FindTypeface(copy), nullptr) << "the replay removes its typefaces";
        EXPECT_EQ(fonts.GetTypefaceCount(), typefacesBefore);
        EXPECT_EQ(m_Allocator.Outstanding(), before);
    }
}

TEST_F(CommandBuffersCaptureTest, DamagedGlyphTablesAreRefusedWithOneMessageAndNothingKept)
{
    FontManager& fonts = *m_Library->GetFontManager();
    const std::vector<uint8_t> good = Capture({MakeGlyphTableText(1).Root});
    ASSERT_FALSE(good.empty());
    uint64_t record = 0;
    std::memcpy(&record, good.data() + CaptureFormat::TypefacesAt + 4, 8);
    uint64_t recordEnd = 0;
    // The image data section starts where the typeface record ends, so these two offsets bound the
    // record.
    std::memcpy(&recordEnd, good.data() + CaptureFormat::ImageDataAt + 4, 8);
    // The record again at the end of the file, the section pointing there,
    // so that a cut reaches the typeface reader and nothing else.
    std::vector<uint8_t> last = good;
    last.insert(last.end(), good.begin() + ptrdiff_t(record), good.begin() + ptrdiff_t(recordEnd));
    const uint64_t moved = good.size();
    std::memcpy(last.data() + CaptureFormat::TypefacesAt + 4, &moved, 8);
    // The moved file must replay, or the refusals below would prove nothing; its replay is
    // released at once so the baseline below is taken without it.
    ASSERT_NE(Replay(last), nullptr) << ::testing::PrintToString(m_Log.Texts());
    for (CommandBuffersReplay* replay : m_Replays)
        replay->Release();
    m_Replays.clear();

    const size_t before = m_Allocator.Outstanding();
    const uint32_t typefacesBefore = fonts.GetTypefaceCount();
    auto expectRefused = [&](const uint8_t* bytes, size_t size) {
        m_Log.Clear();
        EXPECT_EQ(m_Scene->ReplayCommandBuffers(bytes, size), nullptr);
        EXPECT_EQ(m_Log.Messages().size(), 1u) << ::testing::PrintToString(m_Log.Texts());
        EXPECT_EQ(CountLogged("This capture is damaged: "), 1u) << ::testing::PrintToString(m_Log.Texts());
        EXPECT_EQ(m_Allocator.Outstanding(), before);
        EXPECT_EQ(fonts.GetTypefaceCount(), typefacesBefore);
    };
    for (size_t length = moved; length < last.size(); ++length) {
        SCOPED_TRACE(length);
        expectRefused(last.data(), length);
        if (::testing::Test::HasFailure())
            break;
    }
    // Each count of the header far too large, or one past what is left; an
    // atlas the image table does not hold.
    const uint32_t header = uint32_t(moved) + 4;
    // `left` is what remains after the 38 fixed bytes. One past it means one more name byte,
    // 36-byte glyph, 12-byte pair or 4-byte image than could fit.
    const uint32_t left = uint32_t(last.size()) - header - 38;
    const std::pair<uint32_t, uint32_t> damaged[] = {
        {header + 22, 0xFFFFFFFFu}, {header + 26, 0xFFFFFFFFu}, {header + 30, 0xFFFFFFFFu},
        {header + 34, 0xFFFFFFFFu}, {header + 22, left + 1},    {header + 26, left / 36 + 1},
        {header + 30, left / 12 + 1}, {header + 34, left / 4 + 1}, {uint32_t(last.size()) - 4, 1},
    };
    for (const auto& [at, value] : damaged) {
        SCOPED_TRACE(::testing::Message() << at - header << " = " << value);
        std::vector<uint8_t> bytes = last;
        std::memcpy(bytes.data() + at, &value, 4);
        expectRefused(bytes.data(), bytes.size());
    }
}

// A capture of one root buffer holding `stream` (`records` records) and
// `images` 2 x 2 one-byte images, written field by field as an older writer
// would.
std::vector<uint8_t> OlderCapture(uint8_t version, const Bytes& stream, uint32_t records, uint32_t images)
{
    // 129 is the header size, so the one buffer descriptor follows the header directly.
    const uint64_t buffers = 129;
    // 260 is the descriptor size checked below; the stream follows the descriptor, and the empty
    // sections point behind the stream.
    const uint64_t paths = buffers + 260 + stream.Size();
    Bytes imageSection;
    for (uint32_t i = 0; i < images; ++i) {
        const ImageDescription desc = Described(2, 2, 3);
        // Each image is its description, a length of 4, a zero word and four one-byte pixels, the
        // first of which differs per image.
        imageSection.Raw(&desc, sizeof(desc)).U64(4).U32(0).U8(uint8_t(10 * i)).U8(1).U8(2).U8(3);
    }
    const uint64_t imagesAt = paths; // no paths, shaders, typefaces or image data
    const uint64_t textAt = imagesAt + imageSection.Size();
    Bytes file;
    // The magic bytes, version and three header words, then nine sections of a count and an
    // offset, and a final zero word.
    file.Raw("REND", 4).U8(version).U32(1).U32(64).U32(48);
    file.U32(images).U64(imagesAt).U32(0).U64(paths).U32(0).U64(0).U32(1).U64(buffers);
    file.U32(0).U64(paths).U32(0).U64(paths).U32(0).U64(paths).U32(0).U64(paths).U32(0).U64(textAt).U32(0);
    Bytes descriptor;
    // The stream's length is written as both its used and its stored size, followed by the record
    // count.
    descriptor.U64(stream.Size()).U64(stream.Size()).U64(records).Zeros(16).I32(-1).Zeros(28).Zeros(32);
    const Matrix4 identity;
    descriptor.Raw(identity.M, 64).F32(1.0f).Zeros(20 + 32 + 4).F32(1.0f).Zeros(28);
    EXPECT_EQ(descriptor.Size(), 260u);
    return file.Append(descriptor).Append(stream).Append(imageSection).Get();
}

Bytes YuvaRecord(uint32_t size, int32_t fourth)
{
    Bytes record;
    // The type byte 36, then image indices 0, 1 and 0 at offsets 8, 12 and 16, and `fourth` at 20,
    // with -1 for none.
    record.U8(36).Zeros(3).I32(0).U32(0).U32(1).U32(0).I32(fourth);
    return record.Zeros(size - record.Size());
}

// A retired 48-byte image draw of image 1 at (3, 4), alpha 200.
Bytes DeprecatedImageDraw()
{
    Bytes record;
    // The type byte 11, the 200 at offset 8 that comes back at byte 8 of the new record, image
    // index 1 at offset 12, and the three floats 3, 4 and 0 that start at offset 28; 36 bytes plus
    // 12 zeros make 48.
    record.U8(11).Zeros(3).I32(2).U8(200).Zeros(3).I32(1).I32(5).U32(1).F32(3.0f).F32(4.0f).F32(0.0f);
    return record.Zeros(12);
}

TEST_F(CommandBuffersCaptureTest, OlderStreamsAreBroughtToTheCurrentLayouts)
{
    // Version 44: two four-plane records of 64 bytes grow to 80 each, the
    // record behind them follows without a gap.
    Bytes stream;
    stream.Append(YuvaRecord(64, 1)).Append(YuvaRecord(64, -1));
    stream.U8(0).Zeros(47); // FillRectCommand
    CommandBuffersReplay* replay = Replay(OlderCapture(44, stream, 3, 2));
    ASSERT_NE(replay, nullptr);
    auto* creation = static_cast<CommandBufferImpl*>(replay->ImageCreationBuffers[0]);
    const uint32_t first = uint32_t(creation->ImageCreationsWithData()[0].Id);
    auto* root = static_cast<CommandBufferImpl*>(replay->RootBuffers[0]);
    const CommandStream& upgraded = CapturedBufferAccess::Stream(*root);
    // Each of the two 64-byte records grows by 16, which is 32 in all.
    ASSERT_EQ(upgraded.Length(), stream.Size() + 32);
    // Bytes between the used length and the capacity must be zero.
    for (uint64_t at = upgraded.Length(); at < upgraded.Capacity(); ++at)
        ASSERT_EQ(upgraded.Data()[at], 0) << "past the records, at " << at;
    const uint8_t* data = upgraded.Data();
    auto u32 = [](const uint8_t* at) {
        uint32_t value = 0;
        std::memcpy(&value, at, 4);
        return value;
    };
    EXPECT_EQ(data[80], 36);
    EXPECT_EQ(data[160], 0) << "the rectangle right behind";
    // Image indices 0 and 1 become the first and second new ids.
    EXPECT_EQ(u32(data + 8), first);
    EXPECT_EQ(u32(data + 12), first + 1);
    EXPECT_EQ(u32(data + 20), first + 1);
    EXPECT_EQ(u32(data + 80 + 20), 0xFFFFFFFFu) << "no fourth plane stays none";
    // The 16 bytes added to the first record are zero.
    EXPECT_EQ(u32(data + 64), 0u);

    // Version 40: a quad's option becomes 15; a retired image draw becomes a
    // DrawImageCommand of the image's size.
    Bytes older;
    older.U8(4).Zeros(79);
    older.Append(DeprecatedImageDraw());
    replay = Replay(OlderCapture(40, older, 2, 2));
    ASSERT_NE(replay, nullptr);
    root = static_cast<CommandBufferImpl*>(replay->RootBuffers[0]);
    const uint8_t* quad = CapturedBufferAccess::Stream(*root).Data();
    // The quad is type 4 with its option at byte 76.
    EXPECT_EQ(u32(quad + 76), 15u);
    const uint8_t* image = quad + 80;
    EXPECT_EQ(image[0], 12);
    EXPECT_EQ(image[8], 200);
    float rect[10];
    std::memcpy(rect, image + 24, sizeof(rect));
    // The rectangle takes the 2 x 2 size from image 1's description and places it at (3, 4).
    EXPECT_EQ(std::vector<float>(rect, rect + 10),
              (std::vector<float>{0, 0, 0, 2, 2, 3, 4, 0, 2, 2}));
    // 80 bytes of quad and a 64-byte image draw.
    EXPECT_EQ(CapturedBufferAccess::Stream(*root).Length(), 80u + 64u);

    // The same records in a current capture, whose replayed stream has room
    // for one record to grow (the 16 bytes behind its storage), not for two:
    // the image draws still become whole, where they lie or in new storage.
    for (const uint32_t draws : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << draws << " image draws");
        Bytes current;
        current.Append(older);
        if (draws == 2)
            current.Append(DeprecatedImageDraw());
        replay = Replay(OlderCapture(45, current, 1 + draws, 2));
        ASSERT_NE(replay, nullptr);
        root = static_cast<CommandBufferImpl*>(replay->RootBuffers[0]);
        const CommandStream& upgradedCurrent = CapturedBufferAccess::Stream(*root);
        ASSERT_EQ(upgradedCurrent.Length(), 80u + 64u * draws);
        // Version 45 needs no quad conversion, so the zero option stays.
        EXPECT_EQ(u32(upgradedCurrent.Data() + 76), 0u) << "a current quad keeps its option";
        for (uint32_t d = 0; d < draws; ++d) {
            const uint8_t* draw = upgradedCurrent.Data() + 80 + 64 * d;
            EXPECT_EQ(draw[0], 12);
            std::memcpy(rect, draw + 24, sizeof(rect));
            EXPECT_EQ(std::vector<float>(rect, rect + 10), (std::vector<float>{0, 0, 0, 2, 2, 3, 4, 0, 2, 2}));
        }
        for (uint64_t at = upgradedCurrent.Length(); at < upgradedCurrent.Capacity(); ++at)
            ASSERT_EQ(upgradedCurrent.Data()[at], 0) << "past the records, at " << at;
    }
}

TEST_F(CommandBuffersCaptureTest, RecordsThatCannotBeConvertedEndTheWalkWithTheirMessage)
{
    struct Case {
        uint8_t Type;
        const char* Text;
    };
    // Each type must stop the conversion with its own message; 31 and 200 share the unknown-record
    // message.
    const Case cases[] = {{25, "This command no longer exists!"},
                          {29, "Encountered deprecated command. Please recapture the rend file!"},
                          {31, "Encountered unknown recorded command - aborting command batching!"},
                          {200, "Encountered unknown recorded command - aborting command batching!"}};
    for (const Case& c : cases) {
        // Behind a record that grows (version 44), the rest is moved as stored.
        for (const bool behindGrowth : {false, true}) {
            SCOPED_TRACE(std::to_string(c.Type) + (behindGrowth ? " behind a grown record" : ""));
            Bytes stream;
            if (behindGrowth)
                stream.Append(YuvaRecord(64, 1));
            stream.U8(c.Type).Zeros(15);
            // The image draw behind holds index 0 at byte 20, so an unchanged 0 after replay shows
            // the walk stopped before it.
            stream.U8(12).Zeros(19).U32(0).Zeros(40); // a DrawImageCommand behind it
            m_Log.Clear();
            CommandBuffersReplay* replay =
                Replay(OlderCapture(behindGrowth ? 44 : 45, stream, behindGrowth ? 3 : 2, 2));
            ASSERT_NE(replay, nullptr);
            EXPECT_EQ(CountLogged(c.Text), 1u);
            auto* root = static_cast<CommandBufferImpl*>(replay->RootBuffers[0]);
            const CommandStream& upgraded = CapturedBufferAccess::Stream(*root);
            const uint32_t lead = behindGrowth ? 80 : 0;
            // Only the four-plane record grows, by 16; everything after it is moved unchanged.
            ASSERT_EQ(upgraded.Length(), stream.Size() + (behindGrowth ? 16 : 0));
            EXPECT_EQ(upgraded.Data()[lead], c.Type);
            uint32_t image = 1;
            std::memcpy(&image, upgraded.Data() + lead + 16 + 20, 4);
            EXPECT_EQ(upgraded.Data()[lead + 16], 12);
            EXPECT_EQ(image, 0u) << "left as captured";
        }
    }
}

TEST(ObfuscateCaptureImage, BlockFormatsChangeOnlyTheirColourFields)
{
    struct Case {
        uint32_t Format;
        uint32_t Width;
        uint32_t Height;
        uint32_t BlockBytes;
        std::vector<uint32_t> Changed; // byte offsets inside a block
    };
    const Case cases[] = {
        {5, 8, 4, 8, {0, 1, 2, 3}},
        {6, 4, 4, 16, {8, 9, 10, 11}},
        {8, 4, 8, 8, {0, 1}},
        {9, 2, 2, 16, {0, 1, 8, 9}}, // smaller than a block: one block
        {10, 4, 4, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        // Formats here use blocks of 4 x 4 pixels, so there are ceil(w * h / 16) blocks: 8 x 4
        // gives 2 blocks and 2 x 2 gives 1.
        const uint32_t blocks = (c.Width * c.Height + 15) / 16;
        // Eight bytes past the level must stay 0xA5 to show the function writes only within the
        // level.
        std::vector<uint8_t> pixels(blocks * c.BlockBytes + 8, 0xA5); // 8 bytes past the level stay
        ObfuscateCaptureImage(false, pixels.data(), c.Width, c.Height, PixelFormat(c.Format));
        for (uint32_t block = 0; block < blocks; ++block) {
            for (uint32_t i = 0; i < c.BlockBytes; ++i) {
                const bool listed = std::find(c.Changed.begin(), c.Changed.end(), i) != c.Changed.end();
                if (!listed) {
                    EXPECT_EQ(pixels[block * c.BlockBytes + i], 0xA5) << "alpha and indices stay, byte " << i;
                }
                // Every block must equal the first, so all blocks get the same replacement bytes.
                EXPECT_EQ(pixels[block * c.BlockBytes + i], pixels[i]) << "every block alike";
            }
        }
        for (uint32_t i = blocks * c.BlockBytes; i < pixels.size(); ++i)
            EXPECT_EQ(pixels[i], 0xA5);
    }
    std::vector<uint8_t> bc4(16, 0);
    // With the first argument true, a 4 x 4 format-10 block of zeros gets this fixed first word.
    ObfuscateCaptureImage(true, bc4.data(), 4, 4, PixelFormat(10));
    uint32_t head = 0;
    std::memcpy(&head, bc4.data(), 4);
    EXPECT_EQ(head, 0x43F22345u);
}

// With MIRZEL_FUZZ_SEEDS set to a folder, writes the captures these tests
// replay into its command_buffers_replay_fuzzer/ folder, the fuzz target's
// seed corpus.
TEST_F(CaptureFixtureFrame, WritesFuzzSeedsWhenAsked)
{
    const char* seedRoot = std::getenv("MIRZEL_FUZZ_SEEDS");
    // Without the variable the test is skipped, so normal runs write no files.
    if (!seedRoot)
        GTEST_SKIP() << "MIRZEL_FUZZ_SEEDS is not set";
    const std::filesystem::path folder = std::filesystem::path(seedRoot) / "command_buffers_replay_fuzzer";
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty()) << name;
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("empty", Capture({}));
    write("frame", Capture({m_Root}));
    std::vector<uint8_t> older = Capture({m_Root});
    // A current capture marked version 40, so the fuzzer also starts from the older-version path.
    older[CaptureFormat::VersionAt] = 40;
    write("frame_v40", older);
    Bytes stream;
    stream.Append(YuvaRecord(64, 1)).Append(YuvaRecord(64, -1));
    write("yuva_v44", OlderCapture(44, stream, 2, 2));
    Bytes draws;
    draws.Append(DeprecatedImageDraw()).Append(DeprecatedImageDraw());
    // Two retired image draws in a version 45 capture, the case where stored room allows only one
    // record to grow in place.
    write("image_draws_v45", OlderCapture(45, draws, 2, 2));
    write("glyph_table_text", Capture({MakeGlyphTableText(1).Root}));
}

} // namespace
} // namespace mirzel
