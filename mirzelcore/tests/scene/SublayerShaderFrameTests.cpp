#include "SceneTestSupport.h"
#include "StateTestSupport.h"

#include "recording/Shader.h"
#include "scene/FrameDrawLists.h"
#include "stream/ShaderFormats.h"

#include <mirzel/CustomEffectHandler.h>
#include <mirzel/Shader.h>
#include <mirzel/testing/RecordingCompositor.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Sublayers drawn through their shaders as a frame runs them: the blend step
// through a scratch region and back, the filter passes between
// intermediates, and the order rules of the shader list.

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using testing::CapturedTargetTest;

// One drawn call as the stream shows it: the target it drew into and the
// textures of slots 0 and 1.
struct DrawnCall {
    uint32_t Target = 0;
    int32_t Slot0 = -1;
    int32_t Slot1 = -1;
};

class SublayerShaderFrameTest : public CapturedTargetTest {
protected:
    void SetUp() override
    {
        CapturedTargetTest::SetUp();
        AttachTarget(&m_NativeTarget);
    }

    static std::vector<std::string> Stream(SceneBackendBuffers* frame)
    {
        return testing::Describe(frame->FrameLists[0]->Commands);
    }

    // Every draw of the frame with the target and textures in force.
    static std::vector<DrawnCall> Calls(SceneBackendBuffers* frame)
    {
        std::vector<DrawnCall> out;
        uint32_t target = 0;
        int32_t slots[5] = {-1, -1, -1, -1, -1};
        for (const std::string& line : Stream(frame)) {
            uint32_t a = 0;
            uint32_t count = 0;
            int32_t values[5] = {-1, -1, -1, -1, -1};
            if (std::sscanf(line.c_str(), "Target %u", &a) == 1 || std::sscanf(line.c_str(), "TargetClear %u", &a) == 1 ||
                std::sscanf(line.c_str(), "TargetDeferred %u", &a) == 1)
                target = a;
            const int read = std::sscanf(line.c_str(), "Textures %u %u %d %d %d %d %d", &a, &count, &values[0],
                                         &values[1], &values[2], &values[3], &values[4]);
            if (read >= 3) {
                for (uint32_t i = 0; i < count && a + i < 5; ++i)
                    slots[a + i] = values[i];
            }
            if (line.rfind("Draw", 0) == 0)
                out.push_back(DrawnCall{target, slots[0], slots[1]});
        }
        return out;
    }

    // A parent with a rectangle and a two-rectangle child drawn through
    // `shaders`.
    CommandBufferImpl* ParentWithChild(std::vector<Shader*> shaders, float opacity = 1.0f,
                                       CommandBuffer** childOut = nullptr)
    {
        CommandBufferImpl* parent = Make();
        parent->FillRect(Rect{0, 0, 0, 50, 50}, Paint{});
        SublayerDesc desc;
        desc.PaintColor = Color{opacity, 1.0f, 1.0f, 1.0f};
        CommandBuffer* child = parent->BeginSublayer(64, desc, shaders.data(), uint32_t(shaders.size()), false);
        EXPECT_NE(child, nullptr);
        child->FillRect(Rect{10, 10, 0, 10, 10}, Paint{});
        child->FillRect(Rect{30, 30, 0, 10, 10}, Paint{});
        if (childOut)
            *childOut = child;
        else
            child->EndSublayer(Matrix4{});
        for (Shader* shader : shaders)
            shader->Release();
        return parent;
    }

    static Shader* Filter(std::vector<FilterEntry> entries)
    {
        return FilterShader::Create(entries.data(), uint32_t(entries.size()), false);
    }
    static FilterEntry ColorMatrix()
    {
        FilterEntry entry;
        entry.Kind = FilterColorMatrix;
        for (int i = 0; i < 4; ++i)
            entry.Values[5 * i] = 1.0f;
        return entry;
    }
    static FilterEntry Blur(float radius)
    {
        FilterEntry entry;
        entry.Kind = FilterBlur;
        entry.Values[0] = radius;
        return entry;
    }

    const LayerRecord& Sublayer() const { return m_Layers.Buffers.at(0).at(0); }
    uint32_t SublayerTexture() const { return Sublayer().Target.ResolveId; }
    uint32_t FrameTargetId() const { return m_Layers.Buffers.at(0).back().Target.ColorId; }

    int m_NativeTarget = 0;
};

// Multiply: the sublayer and the parent's pixels blended into a scratch
// region (slot 0 the sublayer, slot 1 the parent's target), then that region
// copied back into the parent's target.
TEST_F(SublayerShaderFrameTest, ABlendModeBlendsThroughAScratchRegionAndCopiesBack)
{
    CommandBufferImpl* parent = ParentWithChild({BlendModeShader::Create(1)}, 0.7f);
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<DrawnCall> calls = Calls(frame);
    ASSERT_GE(calls.size(), 3u);
    const uint32_t target = FrameTargetId();
    const DrawnCall blend = calls[calls.size() - 2];
    const DrawnCall copy = calls.back();
    EXPECT_NE(blend.Target, target);
    EXPECT_NE(blend.Target, SublayerTexture());
    EXPECT_EQ(blend.Slot0, int32_t(SublayerTexture()));
    EXPECT_EQ(blend.Slot1, int32_t(target));
    EXPECT_EQ(copy.Target, target);
    EXPECT_EQ(copy.Slot0, int32_t(blend.Target));

    // Kind 23's target coordinates, then kind 24's positions and region
    // coordinates: 8 + 16 floats.
    const FrameGeometry& geometry = frame->FrameLists[0]->Geometry;
    ASSERT_EQ(geometry.Floats.Size(), 24u);
    const LayerRecord& sublayer = Sublayer();
    // The destination's corners over the 800 x 600 target (one extra pixel).
    const float x0 = sublayer.Bounds.X;
    const float y0 = sublayer.Bounds.Y;
    const float x1 = x0 + sublayer.Bounds.Width + 1.0f;
    const float y1 = y0 + sublayer.Bounds.Height + 1.0f;
    EXPECT_THAT(std::vector<float>(geometry.Floats.Data(), geometry.Floats.Data() + 8),
                ElementsAre(x0 / 800, y0 / 600, x0 / 800, y1 / 600, x1 / 800, y1 / 600, x1 / 800, y0 / 600));
    EXPECT_EQ(geometry.Floats[8], x0);
    EXPECT_EQ(geometry.Floats[9], y0);
    const TexturedQuad& quad = geometry.Rects[geometry.Rects.Size() - 1];
    EXPECT_EQ(quad.Width, sublayer.Bounds.Width + 1.0f);
    EXPECT_EQ(CountLogged("not supported yet"), 0u);
    frame->Release();
}

// Back ends whose sampled targets read mirrored take the target's v as
// 1 - y / height in the blend draw.
TEST_F(SublayerShaderFrameTest, TheBlendReadsTheTargetMirroredWhenTheBackEndFlips)
{
    for (uint8_t flip : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(flip));
        Stop();
        m_Backend.Caps.FlipsTextureY = flip;
        Start(nullptr);
        AttachTarget(&m_NativeTarget);
        m_Layers.Buffers.clear();
        CommandBufferImpl* parent = ParentWithChild({BlendModeShader::Create(2)});
        SceneBackendBuffers* frame = Process({parent});
        const FrameGeometry& geometry = frame->FrameLists[0]->Geometry;
        ASSERT_EQ(geometry.Floats.Size(), 24u);
        const LayerRecord& sublayer = Sublayer();
        const float top = sublayer.Bounds.Y / 600;
        const float bottom = (sublayer.Bounds.Y + sublayer.Bounds.Height + 1.0f) / 600;
        EXPECT_FLOAT_EQ(geometry.Floats[1], flip ? 1.0f - top : top);
        EXPECT_FLOAT_EQ(geometry.Floats[3], flip ? 1.0f - bottom : bottom);
        frame->Release();
    }
}

// Mode 0 is a plain sublayer; a composited sublayer goes to the host with
// its blend mode and nothing is drawn for it.
TEST_F(SublayerShaderFrameTest, BlendModeZeroAndCompositionDrawNoBlend)
{
    {
        CommandBufferImpl* parent = ParentWithChild({BlendModeShader::Create(0)});
        SceneBackendBuffers* frame = Process({parent});
        const std::vector<DrawnCall> calls = Calls(frame);
        EXPECT_EQ(calls.back().Target, FrameTargetId());
        EXPECT_EQ(calls.back().Slot0, int32_t(SublayerTexture()));
        EXPECT_EQ(calls.back().Slot1, -1) << "the target is not read";
        EXPECT_EQ(frame->FrameLists[0]->Geometry.Floats.Size(), 0u);
        frame->Release();
    }
    m_Layers.Buffers.clear();
    testing::RecordingCompositor compositor;
    m_Scene->SetHostPair0(&compositor, 7);
    CommandBuffer* child = nullptr;
    CommandBufferImpl* parent = ParentWithChild({BlendModeShader::Create(5)}, 1.0f, &child);
    child->SetComposition(3, "panel", Matrix4{});
    child->EndSublayer(Matrix4{});
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<testing::RecordingCompositor::Update> updates = compositor.Updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].Info().BlendMode, 5u);
    EXPECT_EQ(updates[0].Info().TextureId, SublayerTexture());
    for (const DrawnCall& call : Calls(frame))
        EXPECT_NE(call.Slot0, int32_t(SublayerTexture()));
    frame->Release();
}

// [colour matrix, blur]: pass 0 writes intermediate A from the sublayer's
// region, the blur works in place in A and the last draw reads A into the
// parent's target. (Adjacent colour matrices are merged when recorded.)
TEST_F(SublayerShaderFrameTest, AColorMatrixThenABlurPassThroughOneIntermediate)
{
    CommandBufferImpl* parent = ParentWithChild({Filter({ColorMatrix(), Blur(3)})});
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<DrawnCall> calls = Calls(frame);
    const int32_t sublayer = int32_t(SublayerTexture());
    const auto first = std::find_if(calls.begin(), calls.end(), [&](const DrawnCall& c) { return c.Slot0 == sublayer; });
    ASSERT_NE(first, calls.end());
    const uint32_t a = first->Target;
    EXPECT_NE(a, FrameTargetId());
    EXPECT_NE(a, uint32_t(sublayer));
    EXPECT_EQ(calls.back().Target, FrameTargetId());
    EXPECT_EQ(calls.back().Slot0, int32_t(a));
    for (auto c = first; c != calls.end(); ++c)
        EXPECT_NE(c->Target, uint32_t(sublayer)) << "the sublayer's region is only read";
    frame->Release();
}

// A single blur works in place in the sublayer's region (separable passes
// through a scratch texture) before the parent's batches run; the region is
// drawn into the target at the sublayer's batch position.
TEST_F(SublayerShaderFrameTest, ASingleBlurWorksInPlaceAheadThenDraws)
{
    CommandBufferImpl* parent = ParentWithChild({Filter({Blur(3)})});
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<DrawnCall> calls = Calls(frame);
    const uint32_t sublayer = SublayerTexture();
    const auto isPass = [&](const DrawnCall& c) { return c.Target == sublayer && c.Slot0 != int32_t(sublayer); };
    EXPECT_GE(std::count_if(calls.begin(), calls.end(), isPass), 1) << "a blur pass wrote back into the region";
    const auto lastPass = std::find_if(calls.rbegin(), calls.rend(), isPass);
    const auto parentRect =
        std::find_if(calls.begin(), calls.end(), [&](const DrawnCall& c) { return c.Target == FrameTargetId(); });
    ASSERT_NE(parentRect, calls.end());
    EXPECT_LT(calls.rend() - lastPass, parentRect - calls.begin() + 1) << "the passes run before the parent's rect";
    EXPECT_EQ(calls.back().Target, FrameTargetId());
    EXPECT_EQ(calls.back().Slot0, int32_t(sublayer));
    EXPECT_EQ(CountLogged("not supported yet"), 0u);
    EXPECT_EQ(CountLogged("The ahead of time result was not generated properly."), 0u);
    frame->Release();
}

// [blur, multiply]: the blur runs whole into the filter's own intermediate
// before the parent's batches; at the batch position the blend reads that
// intermediate and the parent's target into a scratch region and copies it
// back. Nothing of the blur is drawn at the batch position.
TEST_F(SublayerShaderFrameTest, ABlurBeforeABlendRunsAheadIntoItsIntermediate)
{
    CommandBufferImpl* parent = ParentWithChild({Filter({Blur(3)}), BlendModeShader::Create(1)}, 0.5f);
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<DrawnCall> calls = Calls(frame);
    const uint32_t target = FrameTargetId();
    const auto parentRect =
        std::find_if(calls.begin(), calls.end(), [&](const DrawnCall& c) { return c.Target == target; });
    ASSERT_NE(parentRect, calls.end());
    ASSERT_GE(calls.end() - parentRect, 3);
    // Ahead: the blur, then the final pass into the filter's intermediate.
    const std::vector<DrawnCall> ahead(calls.begin(), parentRect);
    ASSERT_FALSE(ahead.empty());
    const uint32_t intermediate = ahead.back().Target;
    EXPECT_NE(intermediate, target);
    EXPECT_NE(intermediate, SublayerTexture());
    EXPECT_EQ(ahead.back().Slot0, int32_t(SublayerTexture()));
    // At the batch position: the parent's rect, the blend, the copy back.
    ASSERT_EQ(calls.end() - parentRect, 3);
    const DrawnCall blend = parentRect[1];
    const DrawnCall copy = parentRect[2];
    EXPECT_NE(blend.Target, target);
    EXPECT_NE(blend.Target, intermediate);
    EXPECT_EQ(blend.Slot0, int32_t(intermediate));
    EXPECT_EQ(blend.Slot1, int32_t(target));
    EXPECT_EQ(copy.Target, target);
    EXPECT_EQ(copy.Slot0, int32_t(blend.Target));
    EXPECT_EQ(CountLogged("not supported yet"), 0u);
    frame->Release();
}

// The same buffer processed in two frames writes the same stream: the
// stored results and intermediates are the frame's own, nothing leaks or
// compounds. Resource ids and atlas places rotate between frames, so the
// commands are compared by kind, the draws and the drawn sizes in full.
TEST_F(SublayerShaderFrameTest, OneBufferInTwoFramesWritesEqualStreams)
{
    const auto shape = [](SceneBackendBuffers* frame) {
        std::vector<std::string> out;
        for (const std::string& line : Stream(frame))
            out.push_back(line.rfind("Draw", 0) == 0 ? line : line.substr(0, line.find(' ')));
        const FrameGeometry& geometry = frame->FrameLists[0]->Geometry;
        for (uint32_t i = 0; i < geometry.Rects.Size(); ++i)
            out.push_back("Rect " + std::to_string(geometry.Rects[i].Width) + " " +
                          std::to_string(geometry.Rects[i].Height));
        return out;
    };
    for (std::vector<Shader*> shaders : {std::vector<Shader*>{Filter({Blur(3)})},
                                         std::vector<Shader*>{Filter({Blur(3)}), BlendModeShader::Create(1)}}) {
        SCOPED_TRACE(shaders.size());
        CommandBufferImpl* parent = ParentWithChild(shaders, 0.8f);
        SceneBackendBuffers* first = Process({parent});
        const std::vector<std::string> stream = shape(first);
        first->Release();
        SceneBackendBuffers* second = Process({parent});
        EXPECT_EQ(shape(second), stream);
        second->Release();
    }
}

// The engine's handler as a test sees it: every record and draw it was given.
class RecordingEffectHandler final : public SceneCustomEffectHandler {
public:
    void ExecuteCustomEffect(const void* record, const CustomEffectDrawInfo& info, const void*) override
    {
        const auto* bytes = static_cast<const uint8_t*>(record);
        Records.emplace_back(bytes, bytes + sizeof(CustomEffectRecord));
        Infos.push_back(info);
    }
    std::vector<std::vector<uint8_t>> Records;
    std::vector<CustomEffectDrawInfo> Infos;
};

class SublayerCustomEffectTest : public SublayerShaderFrameTest {
protected:
    static Shader* Effect()
    {
        CustomEffectDescription description;
        description.Value = 9;
        description.Name = "wave";
        description.Second = "lookup";
        const float infinity = INFINITY;
        std::memcpy(&description.Parameters[0], &infinity, 4);
        const float amplitude = 2.5f;
        std::memcpy(&description.Parameters[1], &amplitude, 4);
        return CustomEffectShader::Create(description);
    }

    // The payloads of the frame's BC_ExecuteCustomEffect, in order.
    static std::vector<std::vector<uint8_t>> EffectRecords(SceneBackendBuffers* frame)
    {
        std::vector<std::vector<uint8_t>> out;
        const BackendBufferView view = frame->FrameLists[0]->Commands.View();
        for (uint32_t i = 0; i < view.CommandCount; ++i) {
            if (CommandHeaderType(view.Headers[i]) == BC_ExecuteCustomEffect)
                out.push_back(testing::CommandPayload(view, i));
        }
        return out;
    }
};

// Alone, the effect draws the sublayer's region into the parent's target:
// one record per range naming the sublayer texture, its rectangles, the
// target and the effect (unset parameters read 0); the handler gets that
// very record with the pipeline bound for it.
TEST_F(SublayerCustomEffectTest, TheEffectDrawsTheSublayerIntoTheTargetThroughTheHandler)
{
    RecordingEffectHandler handler;
    m_Scene->SetHostPair1(&handler, 0x1234);
    CommandBufferImpl* parent = ParentWithChild({Effect()});
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<std::vector<uint8_t>> records = EffectRecords(frame);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<uint8_t>& r = records[0];
    EXPECT_EQ(testing::U32At(r, 16), SublayerTexture());
    const LayerRecord& sublayer = Sublayer();
    EXPECT_EQ(testing::U32At(r, 20), sublayer.Target.Texture.Width);
    const float source[4] = {testing::F32At(r, 72), testing::F32At(r, 76), testing::F32At(r, 80),
                             testing::F32At(r, 84)};
    const float width = float(sublayer.Target.Texture.Width);
    EXPECT_FLOAT_EQ(source[0], sublayer.TargetRegion.Width / width) << "normalised";
    EXPECT_FLOAT_EQ(source[2], sublayer.TargetRegion.X / width);
    EXPECT_EQ(testing::F32At(r, 88), sublayer.Bounds.X);
    EXPECT_EQ(testing::F32At(r, 96), sublayer.Bounds.Width);
    EXPECT_EQ(testing::U32At(r, 120), 800u) << "the parent's target";
    EXPECT_EQ(testing::U32At(r, 124), 600u);
    EXPECT_EQ(testing::U32At(r, 192), 0x1234u);
    EXPECT_EQ(testing::U32At(r, 200), 9u);
    const char* name = nullptr;
    std::memcpy(&name, r.data() + 208, sizeof(name));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "wave");
    EXPECT_EQ(testing::F32At(r, 216), 0.0f) << "an unset parameter";
    EXPECT_EQ(testing::F32At(r, 220), 2.5f);

    ASSERT_EQ(handler.Records.size(), 1u);
    EXPECT_EQ(handler.Records[0], r);
    EXPECT_NE(handler.Infos[0].PipelineStateId, InvalidBackendId);
    EXPECT_EQ(handler.Infos[0].RenderTargetId, FrameTargetId());
    EXPECT_EQ(handler.Infos[0].IndexCount, testing::U32At(r, 0));
    EXPECT_EQ(CountLogged("not supported yet"), 0u);
    frame->Release();
}

// Without a handler the record is still written; nothing else happens.
TEST_F(SublayerCustomEffectTest, WithoutAHandlerOnlyTheRecordIsWritten)
{
    CommandBufferImpl* parent = ParentWithChild({Effect()});
    SceneBackendBuffers* frame = Process({parent});
    EXPECT_EQ(EffectRecords(frame).size(), 1u);
    EXPECT_EQ(CountLogged("PSO not found!"), 0u);
    frame->Release();
}

// [effect, multiply]: the effect lands in an intermediate of the sublayer's
// size, which the blend reads with the sublayer's opacity (the engine's
// effect does not apply it).
TEST_F(SublayerCustomEffectTest, ABlendAfterTheEffectReadsItsIntermediate)
{
    RecordingEffectHandler handler;
    m_Scene->SetHostPair1(&handler, 0);
    CommandBufferImpl* parent = ParentWithChild({Effect(), BlendModeShader::Create(1)}, 0.6f);
    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(handler.Infos.size(), 1u);
    const uint32_t intermediate = handler.Infos[0].RenderTargetId;
    EXPECT_NE(intermediate, FrameTargetId());
    EXPECT_NE(intermediate, SublayerTexture());
    const std::vector<DrawnCall> calls = Calls(frame);
    ASSERT_GE(calls.size(), 2u);
    const DrawnCall blend = calls[calls.size() - 2];
    EXPECT_EQ(blend.Slot0, int32_t(intermediate));
    EXPECT_EQ(blend.Slot1, int32_t(FrameTargetId()));
    EXPECT_EQ(calls.back().Target, FrameTargetId());
    frame->Release();
}

// A composited sublayer's effect is drawn into a scratch region of its
// composition texture's size, copied over that texture, and the host gets
// the composition texture (which outlives the frame's scratch textures) with
// blend mode 0; nothing of it is drawn into the parent's target.
TEST_F(SublayerCustomEffectTest, ACompositedEffectIsHandedToTheHostInItsCompositionTexture)
{
    RecordingEffectHandler handler;
    m_Scene->SetHostPair1(&handler, 0);
    testing::RecordingCompositor compositor;
    m_Scene->SetHostPair0(&compositor, 7);
    CommandBuffer* child = nullptr;
    CommandBufferImpl* parent = ParentWithChild({Effect()}, 1.0f, &child);
    child->SetComposition(3, "panel", Matrix4{});
    child->EndSublayer(Matrix4{});
    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(handler.Infos.size(), 1u);
    const uint32_t scratch = handler.Infos[0].RenderTargetId;
    const LayerRecord& sublayer = Sublayer();
    const uint32_t composition = SublayerTexture();
    EXPECT_NE(scratch, FrameTargetId());
    EXPECT_NE(scratch, sublayer.Target.ColorId);
    const std::vector<uint8_t>& record = handler.Records[0];
    EXPECT_EQ(testing::F32At(record, 96), sublayer.TargetRegion.Width) << "drawn at the sublayer's size";
    EXPECT_EQ(testing::F32At(record, 100), sublayer.TargetRegion.Height);
    const std::vector<DrawnCall> calls = Calls(frame);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().Target, sublayer.Target.ColorId) << "the copy over the composition texture";
    EXPECT_EQ(calls.back().Slot0, int32_t(scratch));
    for (const DrawnCall& call : calls) {
        if (call.Target == FrameTargetId()) {
            EXPECT_TRUE(call.Slot0 != int32_t(scratch) && call.Slot0 != int32_t(composition)) << "not drawn there";
        }
    }

    const std::vector<testing::RecordingCompositor::Update> updates = compositor.Updates();
    ASSERT_EQ(updates.size(), 1u);
    const SubLayerCompositionInfo& info = updates[0].Info();
    EXPECT_EQ(info.TextureId, composition);
    EXPECT_EQ(info.BlendMode, 0u);
    EXPECT_EQ(info.HostValue, 7u);
    const float width = float(sublayer.Target.Texture.Width);
    EXPECT_FLOAT_EQ(info.OriginU, sublayer.TargetRegion.X / width) << "the sublayer's place in it";
    EXPECT_FLOAT_EQ(info.SizeU, sublayer.TargetRegion.Width / width);
    EXPECT_EQ(CountLogged("custom effect!"), 0u);
    frame->Release();
}

} // namespace
} // namespace mirzel
