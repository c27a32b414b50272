/*
 * Builds the library state that an executor writes into for one frame, with the counting allocator
 * installed and a recording back end, and resets that state between frames. Construct it once,
 * call Begin before each frame, and pass Target() to the executor. The destructor frees the page
 * copies, destroys the buffers into Library and leaves the thread's scratch scope.
 */
#pragma once

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/ExecutorTarget.h"
#include "geometry/FrameGeometry.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchBufferManager.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>

namespace mirzel::bench {

// Installed first and removed last, so every member frees where it allocated.
struct InstalledAllocator {
    testing::CountingAllocator Allocator;
    InstalledAllocator() { SetLibraryAllocator(&Allocator); }
    ~InstalledAllocator()
    {
        ThreadScratchScope::DestroyFreeArenas();
        SetLibraryAllocator(nullptr);
    }
};

// What the executors write into for one frame: a 1024 x 1024 render target
// with an identity transform, constants, the geometry ring and the draw lists.
struct ExecutorFrame {
    InstalledAllocator Installed;
    BackendIdCounters Ids;
    BackendResourceBuffer Library;
    BackendCommandContext Context;
    DynamicBuffers Constants{Ids, 1};
    ScratchBufferManager Ring;
    FrameGeometry Lists;
    PendingDraw Pending;
    uint8_t TransformChanged = 1;
    testing::RecordingBackend Backend;

    ExecutorFrame()
    {
        // Enter here pairs with Leave at the end of the destructor.
        ThreadScratchScope::Enter();
        Context.Init(1 << 20, 4096, 1);
        Ring.Init(Ids, 32768, 49152, 1);
        Backend.MappedBytes = 4 << 20;
        RenderTargetDesc target = InitialRenderTargetDesc();
        target.ColorId = 1;
        target.Texture.Width = 1024;
        target.Texture.Height = 1024;
        Context.State().RequestRenderTarget(target, ClearRequest{}, false);
        const float scale[2] = {1.0f, 1.0f};
        const uint8_t clip[64] = {};
        Context.State().SetTransformAndClip(Matrix4{}, scale, clip);
    }
    ~ExecutorFrame()
    {
        // Teardown order: page copies are freed first, then the lists are emptied, and the ring
        // and constants are destroyed into Library before Library is cleared.
        ReleasePages();
        Lists = FrameGeometry{};
        Ring.DestroyResources(Library);
        Constants.DestroyResources(Library);
        Library.Clear();
        Context.Init(0, 0, 0);
        ThreadScratchScope::Leave();
    }
    ExecutorFrame(const ExecutorFrame&) = delete;
    ExecutorFrame& operator=(const ExecutorFrame&) = delete;

    // What the frame's execution does with the pages' copies.
    void ReleasePages()
    {
        Constants.HandOverPages([](const ConstantPage& page) { FreeConstantCopy(page.Data); });
    }
    void Begin()
    {
        // The previous frame's page copies are freed before the constant buffers end and advance
        // the frame.
        ReleasePages();
        Lists.Clear();
        Ring.ResetCurrentEntry();
        Constants.EndFrame(Library);
        Constants.AdvanceFrame(DynamicBufferSettings{}, Library);
        Context.Resources().Clear();
        // The command buffer is replaced by a new one each frame rather than cleared.
        Context.Commands() = BackendBuffer(1 << 20, 4096);
        Pending = PendingDraw{};
        // The pending draw and the transform flag return to their construction values.
        TransformChanged = 1;
    }
    // Built fresh on each call from this frame's members.
    ExecutorTarget Target() { return ExecutorTarget{Context, Constants, Ring, Lists, Pending, TransformChanged, 0, 1}; }
};

} // namespace mirzel::bench
