/*
 * Unit tests for the randomized-options path: PortableRandom's fixed sequence, RandomizationSeed
 * choosing between a given seed and the time, AppendRandomizedEngineSwitches adding engine
 * switches from the first draw, RandomizeSettings and ApplySettingSwitches filling
 * ApplicationSettings, and LogRandomizedOptions writing the seed. The last test chains these
 * steps: a seed taken from the time is logged, parsed back through ParseCommandLine and must give
 * the same settings. The expected numbers therefore pin both the generator and the order in which
 * settings are drawn.
 */
#include "application/ApplicationSettingsBuilder.h"
#include "application/RandomizedOptionsLog.h"
#include "options/CommandLineParser.h"
#include "options/RandomizedOptions.h"
#include "support/RecordingLogHandler.h"

#include <gtest/gtest.h>

#include <string>

using namespace app;

namespace {

TEST(PortableRandom, GivesTheSameSequenceEverywhere)
{
    // Exact values fix the generator: a change to its arithmetic changes every randomized run and
    // keeps logged seeds from repeating earlier runs.
    PortableRandom random(1);
    EXPECT_EQ(random.Next(), 16838u);
    EXPECT_EQ(random.Next(), 5758u);
    EXPECT_EQ(random.Next(), 10113u);
    EXPECT_EQ(random.Next(), 17515u);
}

TEST(RandomizationSeed, ZeroTakesTheLow32BitsOfTheTime)
{
    EXPECT_EQ(RandomizationSeed(42, 0x123456789LL), 42);
    // A zero seed takes the time's low 32 bits: 0x123456789 keeps 0x23456789.
    EXPECT_EQ(RandomizationSeed(0, 0x123456789LL), 0x23456789);
    // 0x1FFFFFFFF keeps 0xFFFFFFFF, which as a signed 32-bit seed reads -1.
    EXPECT_EQ(RandomizationSeed(0, 0x1FFFFFFFFLL), -1);
}

struct SwitchCase {
    int32_t Seed;
    const char* Appended;
};

TEST(AppendRandomizedEngineSwitches, AppendsTheSwitchesOfTheFirstDrawInBitOrder)
{
    // First draws: seed 11 gives 21381 (bits 0 and 2), seed 9 20472 (none), seed 5 18655 (all three).
    const SwitchCase cases[] = {
        {11, "--keep --sync-layout-with-start-of-advance --synchronous-style-solving"},
        {9, "--keep"},
        {5, "--keep --sync-layout-with-start-of-advance --sync-layout-with-advance-waiting "
            "--synchronous-style-solving"},
    };
    for (const SwitchCase& c : cases) {
        // Fresh options for each case, so switches from one seed do not pile onto the next; seed 9
        // appends none and leaves "--keep" as it was.
        CommandLineOptions options;
        options.ExtraEngineArguments = "--keep";
        options.RandomizeOptions = true;
        options.RandomizeOptionsSeed = c.Seed;
        // The time 0 is not used because each case gives a nonzero seed.
        AppendRandomizedEngineSwitches(options, 0);
        EXPECT_EQ(options.ExtraEngineArguments, c.Appended) << "seed " << c.Seed;
    }
}

TEST(AppendRandomizedEngineSwitches, StoresTheTimeSeedBackAndDoesNothingWhenNotRandomized)
{
    CommandLineOptions options;
    // RandomizeOptions is off, so neither the switches nor the seed taken from the time are
    // written.
    AppendRandomizedEngineSwitches(options, 11);
    EXPECT_EQ(options.ExtraEngineArguments, "");
    EXPECT_EQ(options.RandomizeOptionsSeed, 0);

    options.RandomizeOptions = true;
    // With seed 0 the time 11 is used and stored back, giving the same two switches as seed 11
    // above; appended to an empty string, the result starts with a space.
    AppendRandomizedEngineSwitches(options, 11);
    EXPECT_EQ(options.RandomizeOptionsSeed, 11);
    EXPECT_EQ(options.ExtraEngineArguments, " --sync-layout-with-start-of-advance --synchronous-style-solving");
}

TEST(RandomizeSettings, DrawsEverySettingFromTheSeedInAFixedOrder)
{
    ApplicationSettings settings;
    // The expected values follow from seed 1234 and the order the settings are drawn in; adding,
    // removing or reordering a draw shifts the values drawn after it.
    RandomizeSettings(settings, 1234);
    EXPECT_TRUE(settings.Randomized);
    EXPECT_EQ(settings.RandomizedOptionsSeed, 1234);
    EXPECT_EQ(settings.ResourceThreadsCountHint, 1u);
    EXPECT_FALSE(settings.UseDedicatedLayoutThread);
    EXPECT_TRUE(settings.AllowMultithreadedCommandProcessing);
    EXPECT_TRUE(settings.EnableInternalAllocator);
    EXPECT_FALSE(settings.AsynchronousResourceRequestCalls);
    EXPECT_TRUE(settings.DisableImageCache);
    EXPECT_TRUE(settings.DisableSVGCache);
    EXPECT_TRUE(settings.EnableDebugger);
    EXPECT_TRUE(settings.SetOnMonotonicallyIncreasingTimeRequest);
    EXPECT_FALSE(settings.InterceptResourceRequests);
    // Ring size 8 gives 131072 / 8 = 16384 and 196608 / 8 = 24576, the rule the next test checks
    // for many seeds.
    EXPECT_EQ(settings.VertexIndexBufferRingSize, 8u);
    EXPECT_EQ(settings.MinimumVertexBufferSize, 16384u);
    EXPECT_EQ(settings.MinimumIndexBufferSize, 24576u);
    EXPECT_TRUE(settings.RedrawAll);
    EXPECT_TRUE(settings.SimulateTaskSystem);
    EXPECT_FALSE(settings.TrackAllocations);
    EXPECT_EQ(settings.DebugAllocator, 1);
    EXPECT_TRUE(settings.EnableImmediateLayout);
}

TEST(RandomizeSettings, TheRingSizeAndBufferSizesStayInRangeForManySeeds)
{
    for (int32_t seed = 1; seed < 200; ++seed) {
        ApplicationSettings settings;
        RandomizeSettings(settings, seed);
        ASSERT_GE(settings.VertexIndexBufferRingSize, 4u);
        ASSERT_LE(settings.VertexIndexBufferRingSize, 8u);
        // Unsigned division truncates: a ring size of 6 gives 131072 / 6 = 21845.
        EXPECT_EQ(settings.MinimumVertexBufferSize, 131072u / settings.VertexIndexBufferRingSize);
        EXPECT_EQ(settings.MinimumIndexBufferSize, 196608u / settings.VertexIndexBufferRingSize);
        EXPECT_LT(settings.DebugAllocator, 4);
        EXPECT_GE(settings.ResourceThreadsCountHint, 1u);
        EXPECT_LE(settings.ResourceThreadsCountHint, 2u);
    }
}

TEST(ApplySettingSwitches, WithoutRandomizationCopiesTheOptions)
{
    CommandLineOptions options;
    options.UseDedicatedLayoutThread = false;
    options.AllowMultithreadedCommandProcessing = true;
    options.SimulateTaskSystem = true;
    options.RedrawAll = true;
    options.TrackAllocations = true;
    options.DebugAllocator = 2;
    options.EnableImmediateLayout = true;
    options.LayoutTestAdvanceTimestep = 16.0f;

    ApplicationSettings settings;
    // The time 0 is unused because RandomizeOptions is off; Randomized stays false and the options
    // are copied across.
    ApplySettingSwitches(settings, options, 0);
    EXPECT_FALSE(settings.Randomized);
    EXPECT_FALSE(settings.UseDedicatedLayoutThread);
    EXPECT_TRUE(settings.AllowMultithreadedCommandProcessing);
    EXPECT_TRUE(settings.SimulateTaskSystem);
    EXPECT_TRUE(settings.RedrawAll);
    EXPECT_TRUE(settings.TrackAllocations);
    EXPECT_EQ(settings.DebugAllocator, 2);
    EXPECT_TRUE(settings.EnableImmediateLayout);
    EXPECT_FALSE(settings.SetOnMonotonicallyIncreasingTimeRequest);

    // SetOnMonotonicallyIncreasingTimeRequest follows LayoutTestAdvanceTimestep: false at 16.0,
    // true once it is 0.0.
    options.LayoutTestAdvanceTimestep = 0.0f;
    ApplySettingSwitches(settings, options, 0);
    EXPECT_TRUE(settings.SetOnMonotonicallyIncreasingTimeRequest);
}

TEST(ApplySettingSwitches, TheSameSeedGivesTheSameSettingsAndZeroTakesTheTime)
{
    CommandLineOptions options;
    options.RandomizeOptions = true;
    ApplicationSettings fromTime;
    // Seed 0 with time 1234 takes 1234 from the time; an explicit 1234 with time 99 must then draw
    // the same values, so the time is ignored once a seed is set.
    ApplySettingSwitches(fromTime, options, 1234);
    EXPECT_EQ(fromTime.RandomizedOptionsSeed, 1234);

    options.RandomizeOptionsSeed = 1234;
    ApplicationSettings fromSeed;
    ApplySettingSwitches(fromSeed, options, 99);
    EXPECT_EQ(fromSeed.VertexIndexBufferRingSize, fromTime.VertexIndexBufferRingSize);
    EXPECT_EQ(fromSeed.DebugAllocator, fromTime.DebugAllocator);
    EXPECT_EQ(fromSeed.EnableImmediateLayout, fromTime.EnableImmediateLayout);
}

TEST(LogRandomizedOptions, TheLoggedSeedRepeatsTheRunWhenTheTimeGivesANegativeOne)
{
    CommandLineOptions options;
    options.RandomizeOptions = true;
    ApplicationSettings fromTime;
    // 0x90000001 read as a signed 32-bit value is 2415919105 - 4294967296 = -1879048191, the text
    // expected in the log.
    ApplySettingSwitches(fromTime, options, 0x9000'0001); // low 32 bits with the top bit set
    RecordingLogHandler recorder;
    LogRandomizedOptions(fromTime);
    const std::string prefix = "RandomizedOptionsSeed: ";
    std::string logged;
    // If several lines carry the prefix, the last one is kept.
    for (const RecordingLogHandler::Line& line : recorder.Lines()) {
        if (line.Text.rfind(prefix, 0) == 0)
            logged = line.Text.substr(prefix.size());
    }
    EXPECT_EQ(logged, "-1879048191");

    // Only --randomize-options-seed is given, with the logged negative text; it alone must repeat
    // the run, and the time 5 passed below is ignored because the seed is nonzero.
    const char* argv[] = {"player", "--randomize-options-seed", logged.c_str()};
    CommandLineOptions again;
    ParseCommandLine(again, 3, argv);
    ApplicationSettings repeated;
    ApplySettingSwitches(repeated, again, 5);
    EXPECT_EQ(repeated.RandomizedOptionsSeed, fromTime.RandomizedOptionsSeed);
    EXPECT_EQ(repeated.ResourceThreadsCountHint, fromTime.ResourceThreadsCountHint);
    EXPECT_EQ(repeated.VertexIndexBufferRingSize, fromTime.VertexIndexBufferRingSize);
    EXPECT_EQ(repeated.DebugAllocator, fromTime.DebugAllocator);
    EXPECT_EQ(repeated.UseDedicatedLayoutThread, fromTime.UseDedicatedLayoutThread);
    EXPECT_EQ(repeated.EnableImmediateLayout, fromTime.EnableImmediateLayout);
}

} // namespace
