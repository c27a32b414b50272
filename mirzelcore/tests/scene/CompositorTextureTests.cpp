/*
 * Tests the compositor's textures, one per composition id: how they are sized, named, recreated
 * after a format change or failure, shared, registered and released. Helpers build a
 * single-sampled frame target of a chosen format and layers whose buffer and layer bounds describe
 * the needed size. Assign passes layers to AssignCompositionTextures, which fills each layer's
 * Target and TargetRegion. TargetCommands reads the scene's target resource buffer under the
 * scene's target lock.
 */
#include "SceneTestSupport.h"

#include "batching/LayerRecord.h"
#include "scene/CompositorTextureManager.h"
#include "stream/BackendCommandTypes.h"

#include <gmock/gmock.h>

namespace mirzel {
namespace {

using testing::SceneTest;

class CompositorTextureTest : public SceneTest {
protected:
    // The format number is cast straight to PixelFormat; assigned textures follow it, as the
    // format-change test shows.
    RenderTextureDesc FrameTarget(uint32_t format = 0)
    {
        RenderTextureDesc target{};
        target.Texture.SampleCount = 1;
        target.Texture.Format = PixelFormat(format);
        return target;
    }

    // A layer of a buffer composited under `id`, whose content needs a
    // texture of `needed` x `needed` (one texel of room is added).
    LayerRecord Layer(CommandBufferImpl* buffer, int32_t id, float needed)
    {
        // Buffer and layer bounds are set alike, so the assigned TargetRegion width comes back as
        // needed - 1.
        buffer->SetCompositionBounds(id, Rect{0, 0, 0, needed - 1, needed - 1});
        LayerRecord layer = MakeLayerRecord();
        layer.Buffer = buffer;
        layer.CompositionBounds = 1;
        layer.Bounds = Rect{0, 0, 0, needed - 1, needed - 1};
        return layer;
    }

    bool Assign(LayerRecord* layers, uint32_t count, uint32_t format = 0)
    {
        return m_Scene->Compositor()->AssignCompositionTextures(FrameTarget(format), layers, count);
    }

    // Locks only as LibraryLockingSwitch allows, asks for the buffer with frame id ~0ull, and
    // counts 0 when there is no buffer.
    uint64_t TargetCommands()
    {
        OwnedConditionalMutexLock lock(m_Scene->TargetLock(), LibraryLockingSwitch());
        BackendResourceBuffer* buffer = m_Scene->GetTargetResourceCommands(~0ull);
        return buffer ? buffer->CommandCount() : 0;
    }
};

TEST_F(CompositorTextureTest, TextureIsKeptWithinHalfToWholeAndRegrownByHalf)
{
    struct Case {
        float Needed;
        uint32_t Size;
        bool Recreated;
    };
    // Each step starts from a fresh 100 x 100 texture.
    const Case cases[] = {{60, 100, false}, {100, 100, false}, {40, 60, true}, {120, 180, true}};
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Needed);
        CommandBufferImpl* buffer = Make();
        LayerRecord first = Layer(buffer, id, 100);
        ASSERT_TRUE(Assign(&first, 1));
        EXPECT_EQ(first.Target.Texture.Width, 100u);
        LayerRecord second = Layer(buffer, id, c.Needed);
        ASSERT_TRUE(Assign(&second, 1));
        EXPECT_EQ(second.Target.Texture.Width, c.Size);
        EXPECT_EQ(second.Target.Texture.Height, c.Size);
        EXPECT_EQ(second.Target.ColorId != first.Target.ColorId, c.Recreated);
        EXPECT_FLOAT_EQ(second.TargetRegion.Width, c.Needed - 1);
        // A new id per case gives each case a fresh entry and a fresh 100 x 100 texture.
        ++id;
    }
}

TEST_F(CompositorTextureTest, BoundsWithoutNameGetThePersistentLayerName)
{
    CommandBufferImpl* buffer = Make();
    LayerRecord layer = Layer(buffer, 4, 10);
    ASSERT_TRUE(Assign(&layer, 1));
    LibraryString name;
    ASSERT_TRUE(m_Scene->Compositor()->EntryName(4, name));
    // With no composition name flag, the entry takes the persistent-layer name.
    EXPECT_EQ(name.View(), "<persistent-layer>");
    CommandBufferImpl* named = Make();
    named->SetComposition(6, "panel", Matrix4{});
    LayerRecord namedLayer = Layer(named, 6, 10);
    namedLayer.CompositionName = 1;
    ASSERT_TRUE(Assign(&namedLayer, 1));
    ASSERT_TRUE(m_Scene->Compositor()->EntryName(6, name));
    EXPECT_EQ(name.View(), "panel");
    RenderTextureDesc found{};
    // The lookup matches by id 4 even though "x" names no composition.
    EXPECT_TRUE(m_Scene->Compositor()->FindCompositionTexture(4, "x", found));
    EXPECT_EQ(found.ColorId, layer.Target.ColorId);
    m_Scene->Compositor()->DeleteCompositionTexture(4, "x");
    // After deletion the id is unknown, and the logged text uses the name passed to the lookup.
    EXPECT_FALSE(m_Scene->Compositor()->FindCompositionTexture(4, "panel", found));
    EXPECT_EQ(CountLogged("Unable to find texture for compositionId: panel !"), 1u);
}

TEST_F(CompositorTextureTest, FormatChangeRecreatesAFittingTexture)
{
    CommandBufferImpl* buffer = Make();
    LayerRecord first = Layer(buffer, 1, 50);
    ASSERT_TRUE(Assign(&first, 1, 0));
    LayerRecord second = Layer(buffer, 1, 50);
    // The same 50 x 50 need with format 1 instead of 0 still yields a new texture.
    ASSERT_TRUE(Assign(&second, 1, 1));
    EXPECT_NE(second.Target.ColorId, first.Target.ColorId);
    EXPECT_EQ(uint32_t(second.Target.Texture.Format), 1u);
}

TEST_F(CompositorTextureTest, TwoBuffersWithOneIdShareTheEntry)
{
    // Both buffers use id 3; the 60 need fits within half of the 100 texture, so one entry and one
    // texture serve both.
    LayerRecord layers[2] = {Layer(Make(), 3, 100), Layer(Make(), 3, 60)};
    ASSERT_TRUE(Assign(layers, 2));
    EXPECT_EQ(layers[0].Target.ColorId, layers[1].Target.ColorId);
    EXPECT_EQ(m_Scene->Compositor()->EntryCount(), 1u);
}

TEST_F(CompositorTextureTest, FailedRecreationIsNotDrawnIntoAndRecovers)
{
    CommandBufferImpl* buffer = Make();
    LayerRecord first = Layer(buffer, 1, 100);
    ASSERT_TRUE(Assign(&first, 1));
    LayerRecord empty = Layer(buffer, 1, 0);
    // A zero size logs both texts, and the entry stays with InvalidBackendId so nothing is drawn
    // into it.
    EXPECT_FALSE(Assign(&empty, 1));
    EXPECT_EQ(CountLogged("Cannot create texture for composition with width/height of zero!"), 1u);
    EXPECT_EQ(CountLogged("Unable to allocate scratch texture for layer! Sizes: 0 0"), 1u);
    RenderTextureDesc found{};
    ASSERT_TRUE(m_Scene->Compositor()->FindCompositionTexture(1, "", found));
    EXPECT_EQ(found.ColorId, InvalidBackendId);

    LayerRecord again = Layer(buffer, 1, 80);
    // With no valid texture left, the next need of 80 is created at exactly 80, not grown by half.
    ASSERT_TRUE(Assign(&again, 1));
    EXPECT_NE(again.Target.ColorId, InvalidBackendId);
    EXPECT_NE(again.Target.ColorId, first.Target.ColorId);
    EXPECT_EQ(again.Target.Texture.Width, 80u);
}

TEST_F(CompositorTextureTest, RegistrationKeepsTheFirstNameAndDeletionOfAnUnknownIdChangesNothing)
{
    m_Scene->RegisterComposition("first", 9);
    // The second registration of id 9 keeps the existing entry.
    m_Scene->RegisterComposition("second", 9);
    EXPECT_EQ(m_Scene->Compositor()->EntryCount(), 1u);
    // Id 10 is unknown: one text is logged and the entry count stays at 1.
    m_Scene->DeleteCompositionTexture("ghost", 10);
    EXPECT_EQ(CountLogged("Unable to delete composited texture with ID, ghost. Certain elements with "
                          "vyx-composition-id are probably not being drawn. Check whether this is intended!"),
              1u);
    EXPECT_EQ(m_Scene->Compositor()->EntryCount(), 1u);
}

TEST_F(CompositorTextureTest, DeletedTexturesAreReleasedAtTheEndOfTheFrame)
{
    CommandBufferImpl* buffer = Make();
    LayerRecord layer = Layer(buffer, 2, 30);
    ASSERT_TRUE(Assign(&layer, 1));
    m_Scene->DeleteCompositionTexture("", 2);
    // Ending the frame turns the deletion into exactly one destroy command in the keyed resource
    // buffer for that frame.
    m_Scene->EndFrameResources(m_Scene->CurrentFrameId());
    BackendResourceBuffer released = m_Scene->TakeKeyedResourceCommands(m_Scene->CurrentFrameId());
    ASSERT_EQ(released.CommandCount(), 1u);
    EXPECT_EQ(uint32_t(released.Headers()[0]), uint32_t(BRC_DestroyTexture));
    EXPECT_GT(TargetCommands(), 0u);
    // The target commands counted above are handed back for the current frame.
    m_Scene->ReleaseTargetResourceCommands(m_Scene->CurrentFrameId());
}

} // namespace
} // namespace mirzel
