/*
 * Checks that the executor image view built from a scene finds images by id, treats a plain image
 * as no render target, and carries the library's samplers, the given default sampler id, the
 * resolve list and the multisample-resolve capability.
 */
#include "SceneTestSupport.h"

#include "scene/ExecutorImageLookups.h"

#include <gtest/gtest.h>

namespace mirzel {
namespace {

using ExecutorImageLookupsTest = testing::SceneTest;

TEST_F(ExecutorImageLookupsTest, ScenesImagesAndRenderTargetsAwaitingResolve)
{
    TextureRecord record{};
    record.Render = InitialRenderTargetDesc();
    record.TextureId = 33;
    ASSERT_TRUE(m_Scene->ImageCollection().TryEmplace(5u, record).first);
    // Marking image 5 as awaiting resolve lets the first take succeed; the second take then fails,
    // so the mark is consumed once.
    ASSERT_TRUE(m_Scene->ImagesAwaitingResolve().TryEmplace(5u, uint8_t(1)).first);
    ResolvedTextureList resolved;
    // The 77 passed here comes back as DefaultSamplerId.
    const ExecutorImages images = MakeExecutorImages(*m_Scene, *m_Library, &resolved, 77);

    TextureRecord found{};
    EXPECT_TRUE(images.FindImage(images.User, 5, found));
    EXPECT_EQ(found.TextureId, 33u);
    EXPECT_FALSE(images.FindImage(images.User, 6, found));
    RenderTextureDesc target{};
    EXPECT_FALSE(images.FindRenderTargetImage(images.User, 5, target)); // a plain image
    EXPECT_TRUE(images.TakeDrawnRenderTarget(images.User, 5));
    EXPECT_FALSE(images.TakeDrawnRenderTarget(images.User, 5));
    EXPECT_EQ(images.Samplers, &m_Library->Samplers());
    EXPECT_EQ(images.DefaultSamplerId, 77u);
    EXPECT_EQ(images.Resolved, &resolved);
    EXPECT_EQ(images.ExplicitResolve, m_Library->Caps().ResolvesMultisampledTargets);
}

} // namespace
} // namespace mirzel
