/*
 * Checks that DestroyRenderingResources runs the backend's resource commands inside a thread
 * scratch scope, and that Uninitialize frees the arena that scope leaves idle.
 * ScopeCheckingBackend records whether a scratch arena is current while ExecuteResourceCommands
 * runs, then forwards the call so RecordingBackend still records it.
 */
#include "base/LibrarySettings.h"
#include "core/LibraryImpl.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

namespace mirzel {
namespace {

// Notes whether the resource commands were executed inside a scratch scope.
class ScopeCheckingBackend final : public testing::RecordingBackend {
public:
    void ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t phase) override
    {
        // Get is null once the scope has ended, so a non-null result means the call ran within
        // one.
        InScope = ThreadScratchArena::Get() != nullptr;
        RecordingBackend::ExecuteResourceCommands(views, viewCount, phase);
    }
    bool InScope = false;
};

TEST(ScratchScopeWiringTest, ResourceDestructionRunsInAScopeAndUninitializeFreesTheIdleArenas)
{
    GetLibrarySettings() = LibrarySettings{};
    testing::CountingAllocator allocator;
    testing::RecordingLogHandler handler;
    RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &handler;
    auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    ASSERT_NE(library, nullptr);

    ScopeCheckingBackend backend;
    library->AttachBackend(&backend);
    library->DestroyRenderingResources();
    EXPECT_TRUE(backend.InScope);
    EXPECT_EQ(ThreadScratchArena::Get(), nullptr) << "the scope ended with the call";
    // The ended scope leaves exactly one arena on the free list until Uninitialize frees it, after
    // which no counted allocation remains.
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 1u);

    library->Uninitialize();
    EXPECT_EQ(ThreadScratchScope::FreeArenaCount(), 0u);
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

} // namespace
} // namespace mirzel
