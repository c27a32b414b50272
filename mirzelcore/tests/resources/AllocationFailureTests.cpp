/*
 * FrameScript drives one scripted frame through render-target binding, pipeline and texture state,
 * scratch geometry, the dynamic constant ring, the texture manager and the scratch texture
 * manager. It never checks what any call returns. The test first runs the frame once to count its
 * allocations. It then reruns it once per failure point, letting exactly n allocations succeed
 * before all later ones fail, and requires the outstanding count to return to its baseline every
 * time.
 */
#include "StateTestSupport.h"

#include "backend/DrawSubmission.h"
#include "memory/ThreadScratchScope.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchBufferManager.h"
#include "resources/ScratchTextureManager.h"
#include "resources/TextureManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

// Every allocation of a scripted frame fails in turn: the frame plumbing
// logs and refuses, never crashes, and gives back everything it took.

namespace mirzel {
namespace {

// Return values are not asserted, because under injected failure any step may refuse. Only the
// allocator balance afterwards is judged.
void FrameScript()
{
    ThreadScratchScope scope;
    BackendIdCounters ids;
    BackendResourceBuffer library;
    BackendResourceBuffer resources;
    std::mutex libraryMutex;
    RendererCaps caps{};
    caps.TracksResourceStates = 1;
    RendererBackend* backend = nullptr;
    // The owner keeps pointers to the locals above. textures and scratch are declared later, so
    // they are destroyed before those locals.
    TextureManagerOwner owner{&ids, &caps, &library, &libraryMutex, &backend};
    {
        testing::TestPipelines pipelines;
        BackendCommandContext context;
        context.SetLibrary(&pipelines);
        context.TakeCaps(caps);
        bool resend = false;
        PendingClearTargets firstBind;
        firstBind.PushBack(testing::MakeTarget(5, 6));
        context.SetPendingClearTargets(&firstBind);
        BindRenderTargetById(context, testing::MakeTarget(5, 6), resend);
        // Twelve draws cycle through three pipelines (i % 3) and five texture slots (i % 5), each
        // under a newly pushed state.
        for (uint32_t i = 0; i < 12; ++i) {
            context.State().PushState();
            SetPipeline(context, testing::MakePipeline(1, i % 3), 9);
            context.State().SetTexture(i % 5, 100 + i);
            PrepareDraw(context);
        }

        ScratchBufferManager geometry;
        // If Init fails, the geometry steps are skipped entirely, since a failed Init leaves
        // nothing to destroy.
        if (geometry.Init(ids, 16, 24, 2)) {
            DrawCallRecord record;
            GeometryRequest request;
            request.Target = &record;
            request.ItemCount = 9;
            request.VerticesPerItem = 4;
            request.IndicesPerItem = 6;
            // This requests 9 items × 4 = 36 vertices and 9 × 6 = 54 indices, followed by 40
            // instances.
            geometry.Allocate(request, resources);
            geometry.AllocateInstances(record, 40, resources);
            DrawGeometryBatch(context, record);
            geometry.DestroyResources(resources);
        }

        DynamicBuffers ring(ids, 1);
        if (ring.AdvanceFrame(DynamicBufferSettings{}, library)) {
            for (int i = 0; i < 40; ++i) {
                DrawDataWriter writer;
                if (ring.BeginDrawData(writer, 256, resources, &context.State(), 0, false)) {
                    const float v[4] = {float(i), 0, 0, 0};
                    writer.AddEntry(v, 0);
                }
            }
            // Each handed-over page's copy is freed in the callback. Otherwise it would count as
            // outstanding.
            ring.HandOverPages([](const ConstantPage& page) { FreeConstantCopy(page.Data); });
            ring.EndFrame(resources);
        }
        // DestroyResources runs even when AdvanceFrame failed, so partial ring state is released
        // too.
        ring.DestroyResources(library);
    }

    TextureManager textures;
    textures.SetOwner(owner);
    textures.AddScene(1);
    textures.BeginSceneFrame(1, 1);
    // Each of the six images is created and destroyed at once, with widths 8 to 13.
    for (int32_t image = 0; image < 6; ++image) {
        ImageTextureRequest request;
        request.ImageId = image;
        request.Width = 8u + uint32_t(image);
        request.Height = 8;
        textures.CreateImageSurfaceTexture(request, PixelFormat::RGBA8, 1, resources);
        textures.DestroyImageTexture(image, 1, resources, &library);
    }
    textures.SetCacheMaximumCount(2);
    textures.EndSceneFrame(1, 1);
    textures.DestroyResources();

    ScratchTextureManager scratch;
    scratch.SetOwner(owner);
    scratch.RegisterScene(1);
    scratch.BeginSceneFrame(1, 1);
    ScratchLayerRequest layers[3];
    for (ScratchLayerRequest& layer : layers) {
        layer.Width = 300;
        layer.Height = 200;
    }
    scratch.AllocateScratchLayers(1, layers, 3);
    TextureDesc request{};
    request.Width = 50;
    request.Height = 40;
    request.SampleCount = 1;
    ScratchRegion region{};
    scratch.AllocateAtlasRegion(request, 1, resources, nullptr, 0, 0, region);
    ScratchDepthEntry depth{};
    scratch.AcquireDepthStencilTexture(DepthStencilDesc{16, 16, 1, 0}, depth, 1);
    scratch.EndSceneFrame(1, 1);
    scratch.DestroyResources();
}

class AllocationFailureTest : public testing::StreamTest { };

TEST_F(AllocationFailureTest, EveryFailurePointOfAFrameIsSurvived)
{
    const size_t baseline = m_Allocator.Outstanding(); // the logger's
    FrameScript();
    // Arenas that ThreadScratchScope keeps after its scope ends are freed here, so they are not
    // mistaken for leaks.
    ThreadScratchScope::DestroyFreeArenas();
    // The clean run's allocation count sets how many failure points exist. For example, a total of
    // 50 gives 50 reruns, the last letting 49 allocations succeed. Requiring more than 20 confirms
    // the script really allocates.
    const auto total = int64_t(m_Allocator.TotalAllocations());
    ASSERT_GT(total, 20);
    for (int64_t successes = 0; successes < total; ++successes) {
        m_Allocator.FailAfter(successes);
        FrameScript();
        // Normal allocation is restored before cleanup and the balance check, so they are not
        // affected by the injected failure.
        m_Allocator.NeverFail();
        ThreadScratchScope::DestroyFreeArenas();
        ASSERT_EQ(m_Allocator.Outstanding(), baseline) << "after " << successes << " successful allocations";
    }
}

} // namespace
} // namespace mirzel
