/*
 * Exercises the library's static entry points without going through a library object. It covers
 * three things: image and surface ids drawn from several threads, the image free functions called
 * both before and during an initialized library, and the debug-names switch. The free-function
 * tests depend on library state: outside a lifetime a call only reports, and inside one the memory
 * goes back to the host allocator.
 */
#include "base/LibrarySettings.h"

#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace mirzel {
namespace {

// Four threads each draw 1000 ids, so the set must hold 4000 distinct values. The three calls
// afterwards then show that both kinds advance one shared counter: image gives N, surface gives
// N+1, and image again gives N+2.
TEST(ExportedEntryPoints, ImageAndSurfaceNamesAreUniqueAcrossThreadsAndShareOneSequence)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 1000;
    std::vector<std::vector<uint32_t>> ids(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                ids[t].push_back(i % 2 ? Library::GetImageName().Id : Library::GetSurfaceName().Id);
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint32_t> unique;
    for (const auto& list : ids)
        unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), static_cast<size_t>(Threads * PerThread));

    const uint32_t image = Library::GetImageName().Id;
    EXPECT_EQ(Library::GetSurfaceName().Id, image + 1);
    EXPECT_EQ(Library::GetImageName().Id, image + 2);
}

TEST(ExportedEntryPoints, FreeingOutsideTheLibraryLifetimeIsReportedNotDereferenced)
{
    ::testing::internal::CaptureStderr();
    int dummy = 0;
    // The pointer is a stack address that no allocator handed out, so the call passing without a
    // crash shows it was only reported.
    Library::FreeDecodedImage(&dummy);
    Library::FreeEncodedImage(&dummy);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, ::testing::HasSubstr("mirzel::Library::FreeDecodedImage called while the library is not "
                                             "initialized!"));
    EXPECT_THAT(report, ::testing::HasSubstr("mirzel::Library::FreeEncodedImage"));
}

// Two 64-byte blocks are allocated from the host allocator and freed through the entry points. The
// outstanding count returns to its earlier value, so the frees reached that allocator.
TEST(ExportedEntryPoints, FreeingInsideTheLifetimeGoesToTheHostAllocator)
{
    testing::CountingAllocator allocator;
    testing::RecordingLogHandler handler;
    RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &handler;
    IRenderingLibrary* library = IRenderingLibrary::Initialize(params);
    ASSERT_NE(library, nullptr);
    const size_t before = allocator.Outstanding();
    Library::FreeDecodedImage(allocator.Allocate(64));
    Library::FreeEncodedImage(allocator.Allocate(64));
    EXPECT_EQ(allocator.Outstanding(), before);
    library->Uninitialize();
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

TEST(ExportedEntryPoints, DebugNamesSwitchWorksAtAnyTime)
{
    // No library is initialized here, so the switch writes the global flag directly.
    Library::EnableDebugNames(true);
    EXPECT_TRUE(DebugNamesEnabled().load());
    Library::EnableDebugNames(false);
    EXPECT_FALSE(DebugNamesEnabled().load());
}

} // namespace
} // namespace mirzel
