/*
 * Exercises LibrarySamplers, which creates a fixed table of twelve samplers with ids taken from
 * the shared counter. It writes one create command per sampler, each followed by a name command
 * when debug names are on. Create does nothing while the samplers exist, and Destroy resets their
 * ids so the next Create takes fresh ones. The last test runs this through a full library, whose
 * resource teardown destroys the samplers along with its other resources.
 */
#include "ResourceTestSupport.h"

#include "core/LibraryImpl.h"
#include "resources/BackendIds.h"
#include "resources/LibrarySamplers.h"

#include <mirzel/testing/RecordingBackend.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Bytes;
using testing::DecodeResources;
using testing::DecodedCommand;

class LibrarySamplersTest : public testing::ResourceTest {};

TEST_F(LibrarySamplersTest, TwelveSamplersAreCreatedInTableOrder)
{
    const uint32_t expected[12][3] = {{2, 2, 2}, {2, 0, 0}, {2, 2, 0}, {2, 0, 2}, {1, 2, 2}, {1, 0, 0},
                                      {1, 2, 0}, {1, 0, 2}, {0, 2, 2}, {0, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    BackendIdCounters ids;
    // Uses up id 0, so the samplers get ids 1 to 12.
    ids.NewSamplerId(); // the table takes whatever ids come next
    BackendResourceBuffer resources;
    LibrarySamplers samplers;
    samplers.Create(ids, resources);

    const std::vector<DecodedCommand> commands = DecodeResources(resources);
    ASSERT_EQ(commands.size(), 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(commands[i].Type, BRC_CreateSampler) << i;
        // Each payload is the sampler's id followed by the three values of its table row, the
        // first being the filter.
        EXPECT_EQ(commands[i].Payload,
                  Bytes().U32(i + 1).U32(expected[i][0]).U32(expected[i][1]).U32(expected[i][2]).Get())
            << i;
        EXPECT_EQ(samplers.Id(i), i + 1);
        EXPECT_EQ(samplers.Desc(i).Filter, expected[i][0]);
    }
    EXPECT_TRUE(samplers.Created());
}

TEST_F(LibrarySamplersTest, ASecondCreationDoesNothing)
{
    BackendIdCounters ids;
    BackendResourceBuffer resources;
    LibrarySamplers samplers;
    samplers.Create(ids, resources);
    samplers.Create(ids, resources);
    EXPECT_EQ(resources.CommandCount(), 12u);
    // Only twelve ids were taken, so the counter's next id is 12.
    EXPECT_EQ(ids.NewSamplerId(), 12u);
}

TEST_F(LibrarySamplersTest, AfterDestructionTheNextCreationTakesNewIds)
{
    BackendIdCounters ids;
    BackendResourceBuffer resources;
    LibrarySamplers samplers;
    samplers.Create(ids, resources);
    BackendResourceBuffer teardown;
    samplers.Destroy(teardown);
    const std::vector<DecodedCommand> destroyed = DecodeResources(teardown);
    ASSERT_EQ(destroyed.size(), 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(destroyed[i].Type, BRC_DestroySampler);
        // Samplers are destroyed in table order, and their ids become InvalidBackendId.
        EXPECT_EQ(destroyed[i].Id, i);
        EXPECT_EQ(samplers.Id(i), InvalidBackendId);
    }
    EXPECT_FALSE(samplers.Created());

    BackendResourceBuffer again;
    samplers.Create(ids, again);
    EXPECT_EQ(again.CommandCount(), 12u);
    // The counter is not rewound, so the new ids run from 12 to 23.
    EXPECT_EQ(samplers.Id(0), 12u);
    EXPECT_EQ(samplers.Id(11), 23u);
}

TEST_F(LibrarySamplersTest, SamplersAreNamedOnlyWhileDebugNamesAreOn)
{
    BackendIdCounters ids;
    BackendResourceBuffer quiet;
    LibrarySamplers unnamed;
    unnamed.Create(ids, quiet);
    EXPECT_THAT(testing::Names(quiet), IsEmpty());

    DebugNamesEnabled().store(true);
    BackendResourceBuffer named;
    LibrarySamplers samplers;
    // The unnamed set took ids 0 to 11, so the named samplers start at 12.
    samplers.Create(ids, named);
    const std::vector<std::string> names = testing::Names(named);
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), "Mirzel Sampler2D 12");
    EXPECT_EQ(names.back(), "Mirzel Sampler2D 23");
    const std::vector<DecodedCommand> commands = DecodeResources(named);
    EXPECT_EQ(commands[0].Type, BRC_CreateSampler);
    // Each name command follows its sampler's create and carries the same id.
    EXPECT_EQ(commands[1].Type, BRC_SetSamplerName);
    EXPECT_EQ(commands[1].Id, 12u);
}

TEST(LibrarySamplerTeardown, TheLibraryDestroysItsSamplersWithItsOtherResources)
{
    testing::CountingAllocator allocator;
    testing::RecordingLogHandler handler;
    {
        // The settings are global, so they are reset to defaults before the library starts.
        GetLibrarySettings() = LibrarySettings{};
        RenderingLibraryParams params;
        params.Allocator = &allocator;
        params.LogHandler = &handler;
        auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(library, nullptr);
        testing::RecordingBackend backend;
        library->AttachBackend(&backend);
        library->CreateLibrarySamplers();
        EXPECT_EQ(library->LibrarySamplerId(0), 0u);
        EXPECT_EQ(library->LibrarySamplerId(11), 11u);

        library->DestroyRenderingResources();
        ASSERT_FALSE(backend.ResourceSubmissions.empty());
        const testing::RecordingBackend::ResourceSubmission& teardown = backend.ResourceSubmissions.back();
        // The sampler destroys come in the last resource submission, which has phase 2.
        EXPECT_EQ(teardown.Phase, 2u);
        uint32_t destroys = 0;
        for (const testing::RecordingBackend::StreamCopy& view : teardown.Views) {
            for (uint64_t header : view.Headers)
                destroys += CommandHeaderType(header) == BRC_DestroySampler;
        }
        EXPECT_EQ(destroys, 12u);
        EXPECT_EQ(library->LibrarySamplerId(0), InvalidBackendId);

        library->CreateLibrarySamplers();
        // The id counter survives the teardown, so the new samplers start at 12.
        EXPECT_EQ(library->LibrarySamplerId(0), 12u);
        library->Uninitialize();
    }
    // Checked after the scope, so every block taken through the library's allocator must have been
    // returned.
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

} // namespace
} // namespace mirzel
