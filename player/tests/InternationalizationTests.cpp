/*
 * Tests the ICU-backed internationalization layer: text boundaries that break iterators from
 * InternationalizationManagerApp compute and cache for one text, the base direction and visual
 * runs of mixed-direction text reported to a BidiRunReceiver, and case mapping by
 * TextTransformationManager into a caller's buffer. One test starts ICU through a MemoryTracker to
 * show that its allocations are tagged and that all of them are freed at shutdown. The fixture
 * tests shut ICU down in TearDown so that the next start can install memory functions again. Input
 * is UTF-8 bytes, while the positions and lengths that come back are UTF-16 units.
 */
#include "i18n/BreakIteratorApp.h"
#include "i18n/Internationalization.h"
#include "i18n/InternationalizationManagerApp.h"
#include "i18n/TextTransformationManager.h"
#include "memory/MallocAllocator.h"
#include "memory/MemoryTracker.h"

#include <gtest/gtest.h>
#include <unicode/uclean.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace {

using BidiRun = std::tuple<int32_t, int32_t, int32_t>;

// Keeps every run in the order it is reported, as (logical start, length, direction).
class RunRecorder final : public velmor::BidiRunReceiver {
public:
    void OnRun(int32_t logicalStart, int32_t length, int32_t direction) override
    {
        Runs.emplace_back(logicalStart, length, direction);
    }
    std::vector<BidiRun> Runs;
};

// Every test leaves ICU shut down, so that the next may hand it memory
// functions again.
class Internationalization : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The manager goes first, so u_cleanup runs after everything the manager created is gone.
        m_Manager.reset();
        u_cleanup();
    }

    std::vector<int32_t> Boundaries(int32_t type, const char* text)
    {
        velmor::i18n::IBreakIterator* iterator = m_Manager->CreateBreakIterator(type);
        iterator->ComputeBoundaries(text);
        // The cached boundaries are reachable only on the concrete type, so the interface pointer
        // is cast down to read them before Destroy frees the iterator.
        std::vector<int32_t> boundaries = static_cast<BreakIteratorApp*>(iterator)->Boundaries();
        iterator->Destroy();
        return boundaries;
    }

    std::unique_ptr<InternationalizationManagerApp> m_Manager = std::make_unique<InternationalizationManagerApp>();
};

TEST(InternationalizationStart, IcuAllocatesThroughTheTrackerAndShutdownFreesEverything)
{
    allocator::MallocAllocator heap;
    memtrack::MemoryTracker tracker;
    tracker.SetWrapped(&heap);
    tracker.SetSwitches(true, false);
    auto manager = i18n::StartInternationalization(&tracker);
    ASSERT_NE(manager, nullptr);
    velmor::i18n::IBreakIterator* iterator = manager->CreateBreakIterator(2);
    iterator->ComputeBoundaries("ab cd");
    EXPECT_EQ(iterator->FindCandidateBefore(5), 3);
    iterator->Destroy();
    // The tracker tagged ICU's allocations MT_System, and releasing the manager brings the live
    // count under that tag back to zero.
    EXPECT_GT(tracker.TagAllocationCount(velmor::Memory::MT_System), 0u);
    manager.reset();
    EXPECT_EQ(tracker.LiveByTag(velmor::Memory::MT_System).Count, 0u);
}

TEST_F(Internationalization, BoundariesAfterTheStartAreCachedInUtf16Units)
{
    // Boundaries leave out position 0 and include the end, so "ab cd" gives 3 after the space and
    // 5 at the end.
    EXPECT_EQ(Boundaries(2, "ab cd"), (std::vector<int32_t>{3, 5}));
    // Bytes are UTF-8 even under the C locale; a pair of surrogates is one character.
    EXPECT_EQ(Boundaries(0, "\xd7\x90\xd7\x91"), (std::vector<int32_t>{1, 2}));
    // The four-byte sequence is two UTF-16 units, so the end is at 3, not at byte 5.
    EXPECT_EQ(Boundaries(0, "a\xf0\x9f\x98\x80"), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Boundaries(2, ""), std::vector<int32_t>{});
}

TEST_F(Internationalization, FindCandidateBeforeGivesTheCachedBoundaryBelow)
{
    velmor::i18n::IBreakIterator* iterator = m_Manager->CreateBreakIterator(2);
    iterator->ComputeBoundaries("ab cdef ghij");
    ASSERT_EQ(static_cast<BreakIteratorApp*>(iterator)->Boundaries(), (std::vector<int32_t>{3, 8, 12}));
    // Each result is the largest cached boundary strictly below the position. A position at or
    // below the first boundary gives -1, as does one past the text's end (13 > 12) or a negative
    // one.
    const std::array<std::pair<int32_t, int32_t>, 7> cases{
        {{8, 3}, {9, 8}, {12, 8}, {3, -1}, {0, -1}, {13, -1}, {-4, -1}}};
    for (const auto& [position, expected] : cases)
        EXPECT_EQ(iterator->FindCandidateBefore(position), expected) << position;
    // After the new text, 8 lies past its end of 5 and gives -1.
    iterator->ComputeBoundaries("ab cd");
    EXPECT_EQ(iterator->FindCandidateBefore(8), -1) << "the cache holds the last text only";
    iterator->Destroy();
}

TEST_F(Internationalization, AnUnknownTypeGivesAnIteratorThatFindsNothing)
{
    velmor::i18n::IBreakIterator* iterator = m_Manager->CreateBreakIterator(5);
    ASSERT_NE(iterator, nullptr);
    iterator->ComputeBoundaries("ab cd");
    EXPECT_EQ(iterator->FindCandidateBefore(5), -1);
    iterator->Destroy();
}

TEST_F(Internationalization, BaseDirectionIsTheFirstStrongCharacters)
{
    const std::string hebrew = "\xd7\x90\xd7\x91\xd7\x92";
    // The asserted results: text starting with a Latin letter gives 0, and the hebrew string gives
    // 1, still 1 when digits come before it. Text with no letters at all gives 3.
    EXPECT_EQ(m_Manager->GetBaseDirection("abc", 3), 0);
    EXPECT_EQ(m_Manager->GetBaseDirection(hebrew.c_str(), static_cast<unsigned>(hebrew.size())), 1);
    const std::string digitsFirst = "12 " + hebrew + " abc";
    EXPECT_EQ(m_Manager->GetBaseDirection(digitsFirst.c_str(), static_cast<unsigned>(digitsFirst.size())), 1);
    EXPECT_EQ(m_Manager->GetBaseDirection("123 ", 4), 3);
    EXPECT_EQ(m_Manager->GetBaseDirection("abc", 0), 3) << "the length bounds the text";
}

TEST_F(Internationalization, MixedTextReportsItsVisualRunsAndLeftToRightTextNone)
{
    const std::string hebrew = "\xd7\x90\xd7\x91\xd7\x92";
    const std::string mixed = "abc " + hebrew + " def";
    RunRecorder recorder;
    // Runs are counted in UTF-16 units, so the six bytes of hebrew are three units: "abc " covers
    // 0 to 4, hebrew 4 to 7 and " def" 7 to 11.
    EXPECT_EQ(m_Manager->GetVisualRuns(mixed.c_str(), static_cast<unsigned>(mixed.size()), &recorder), 2);
    EXPECT_EQ(recorder.Runs, (std::vector<BidiRun>{{0, 4, 0}, {4, 3, 1}, {7, 4, 0}}));

    // The paragraph is left to right, so right-to-left text alone is still
    // mixed: one run that covers it.
    RunRecorder hebrewOnly;
    EXPECT_EQ(m_Manager->GetVisualRuns(hebrew.c_str(), static_cast<unsigned>(hebrew.size()), &hebrewOnly), 2);
    EXPECT_EQ(hebrewOnly.Runs, (std::vector<BidiRun>{{0, 3, 1}}));

    RunRecorder pure;
    // Left-to-right and empty text return 0 and report no run, and a null receiver still gets the
    // count for mixed text.
    EXPECT_EQ(m_Manager->GetVisualRuns("abc", 3, &pure), 0);
    EXPECT_EQ(m_Manager->GetVisualRuns("", 0, &pure), 0);
    EXPECT_TRUE(pure.Runs.empty());
    EXPECT_EQ(m_Manager->GetVisualRuns(mixed.c_str(), static_cast<unsigned>(mixed.size()), nullptr), 2);
}

struct CaseMapCase {
    int32_t Op;
    std::string Text;
    std::string Expected;
};

TEST_F(Internationalization, CaseMappingWorksOneUtf16UnitAtATime)
{
    // Every mapping keeps the text's byte length. Op 2 capitalizes the first letter of the text
    // and each letter after a space or hyphen, but leaves "3d" as it was.
    const std::vector<CaseMapCase> cases{
        {2, "hello wORLD 3d", "Hello WORLD 3d"},
        {2, "\xc3\xa9lan-vital", "\xc3\x89lan-Vital"},
        {0,
         "stra\xc3\x9f"
         "e",
         "STRA\xc3\x9f"
         "E"},
        {1,
         "\xc3\x80"
         "B",
         "\xc3\xa0"
         "b"},
#ifndef _WIN32
        // Surrogates stay as they are, even where the character has a case
        // (on Windows the system's mapping decides).
        {0, "\xf0\x90\x90\xa8x", "\xf0\x90\x90\xa8X"},
#endif
    };
    TextTransformationManager manager;
    for (const CaseMapCase& c : cases) {
        // The buffer has exactly the expected size and is filled with '#', so every byte must be
        // written and none beyond it.
        std::string out(c.Expected.size(), '#');
        EXPECT_TRUE(manager.CaseMapToBuffer(static_cast<velmor::ITextTransformationManager::CaseOperation>(c.Op),
                                            c.Text.data(), static_cast<unsigned>(c.Text.size()), out.data(),
                                            static_cast<int32_t>(out.size())))
            << c.Text;
        EXPECT_EQ(out, c.Expected);
    }
}

TEST_F(Internationalization, CaseMappingFailuresLeaveTheOutputUntouched)
{
    TextTransformationManager manager;
    const auto upper = velmor::ITextTransformationManager::CO_Upper;
    // Each of these returns false and writes nothing.
    const std::vector<std::tuple<int32_t, std::string, int32_t>> cases{
        {0, "", 16},                 // empty
        {0, "a\xff", 16},            // malformed UTF-8
        {0, "\xed\xa0\x80", 16},     // an encoded lone surrogate
        {3, "abc", 16},              // no such operation
        {0, "\xc3\xa9t\xc3\xa9", 4}, // one byte short
    };
    for (const auto& [op, text, capacity] : cases) {
        std::string out(16, '#');
        EXPECT_FALSE(manager.CaseMapToBuffer(static_cast<velmor::ITextTransformationManager::CaseOperation>(op),
                                             text.data(), static_cast<unsigned>(text.size()), out.data(), capacity))
            << text;
        EXPECT_EQ(out, std::string(16, '#'));
    }
    std::string out(5, '#');
    // A capacity equal to the five bytes succeeds, so no room is needed for a terminator.
    EXPECT_TRUE(manager.CaseMapToBuffer(upper, "\xc3\xa9t\xc3\xa9", 5, out.data(), 5));
    EXPECT_EQ(out, "\xc3\x89T\xc3\x89");
}

} // namespace
