/*
 * Tests the adapter that presents the engine's allocator and log handler as the rendering
 * library's. A recording allocator over the C runtime heap notes each request's tag and size and
 * counts live blocks, and a recording log keeps each line with its severity. The tests check four
 * things: every adapted request carries the one rendering tag, sizes past 32 bits are refused
 * before reaching the engine's allocator, log lines pass through, and tearing down frees every
 * block. Without an allocator, the adapter gives null outputs.
 */
#include <velmor/RenderingLibraryAdapter.h>

#include <mirzel/Allocator.h>
#include <mirzel/Logging.h>

#include <gtest/gtest.h>

#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The C run time's aligned heap is called differently on Windows.
void* AlignedBlock(size_t alignment, size_t size)
{
#if defined(_WIN32)
    // The Windows call takes the size first and the alignment second, the reverse of
    // aligned_alloc.
    return _aligned_malloc(size, alignment);
#else
    // aligned_alloc wants the size to be a multiple of the alignment, which AlignedAllocate
    // ensures by rounding up.
    return std::aligned_alloc(alignment, size);
#endif
}

void FreeAlignedBlock(void* block)
{
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

using namespace velmor;

// The C runtime's heap, remembering every tag and size it is asked for.
class RecordingAllocator final : public IAllocator {
public:
    void* Allocate(uint32_t size, uint32_t tag) override { return Note(std::malloc(size), size, tag); }
    void* Reallocate(void* pointer, uint32_t size, uint32_t tag) override
    {
        // A successful realloc of an existing block counts the old block gone and the new one
        // noted, so Live stays the same. realloc of null is a fresh allocation and only adds one.
        // A failed realloc changes nothing.
        void* block = std::realloc(pointer, size);
        if (block && pointer)
            --Live;
        return Note(block, size, tag);
    }
    void Deallocate(void* pointer, uint32_t) override
    {
        if (pointer)
            --Live;
        std::free(pointer);
    }
    void* AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t tag) override
    {
        // Rounds the size up to a whole number of alignments: 100 bytes at alignment 64 becomes
        // (100+63)/64*64 = 128, while the noted size stays 100.
        return Note(AlignedBlock(alignment, (size + alignment - 1) / alignment * alignment), size, tag);
    }
    void AlignedDeallocate(void* pointer, uint32_t) override
    {
        if (pointer)
            --Live;
        FreeAlignedBlock(pointer);
    }
    // No virtual memory is offered: both calls fail.
    void* VirtualAllocate(void*, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    bool VirtualFree(void*, uint32_t, uint32_t) override { return false; }

    // Notes every request, failed ones too, but counts a live block only when one was returned.
    void* Note(void* block, uint32_t size, uint32_t tag)
    {
        Tags.push_back(tag);
        Sizes.push_back(size);
        Live += block ? 1 : 0;
        return block;
    }

    std::vector<uint32_t> Tags;
    std::vector<uint32_t> Sizes;
    int Live = 0;
};

class RecordingLog final : public Logging::ILogHandler {
public:
    void WriteLog(Logging::Severity severity, const char* text, size_t length) override
    {
        Lines.push_back(std::to_string(severity) + " " + std::string(text, length));
    }
    std::vector<std::string> Lines;
};

TEST(RenderingLibraryAdapter, AllocatesUnderOneTagAndDropsTheCountedZero)
{
    RecordingAllocator allocator;
    RecordingLog log;
    mirzel::IAllocator* adapted = nullptr;
    mirzel::Logging::ILogHandler* adaptedLog = nullptr;
    AdaptRenderingAllocatorAndLoggerFromVelmor(&allocator, &log, &adapted, &adaptedLog);
    ASSERT_NE(adapted, nullptr);
    ASSERT_NE(adaptedLog, nullptr);
    EXPECT_EQ(allocator.Live, 2) << "both adapters live in the engine's allocator";

    void* block = adapted->Allocate(100);
    block = adapted->Reallocate(block, 200);
    adapted->Free(block);
    void* aligned = adapted->AllocateAligned(64, 64);
    adapted->FreeAligned(aligned);
    // 2^32 is one past the largest uint32_t, so it cannot be passed on as the engine allocator's
    // size argument.
    const size_t huge = size_t{std::numeric_limits<uint32_t>::max()} + 1;
    const size_t before = allocator.Tags.size();
    EXPECT_EQ(adapted->Allocate(huge), nullptr);
    EXPECT_EQ(adapted->AllocateAligned(huge, 16), nullptr);
    void* kept = adapted->Allocate(8);
    EXPECT_EQ(adapted->Reallocate(kept, huge), nullptr);
    adapted->Free(kept);
    // Of the five calls since before, only Allocate(8) reaches the engine's allocator; Free goes
    // to Deallocate, which Note never sees.
    EXPECT_EQ(allocator.Tags.size(), before + 1) << "sizes past 32 bits never reach the engine's allocator";
    for (uint32_t tag : allocator.Tags)
        EXPECT_EQ(tag, RenderingLibraryMemoryTag);

    const char text[] = "library line";
    // sizeof counts the terminating zero, yet the expected line lacks it: the adapter drops that
    // counted zero. A warning arrives as severity 3 on the engine's side.
    adaptedLog->WriteLog(mirzel::Logging::Warning, text, sizeof(text));
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"3 library line"}));

    DestroyAdaptedRenderingAllocatorAndLogger(&allocator, adapted, adaptedLog);
    EXPECT_EQ(allocator.Live, 0);
}

TEST(RenderingLibraryAdapter, WithoutAnAllocatorGivesNothing)
{
    // The outputs start non-null so the test can see them overwritten with null.
    mirzel::IAllocator* adapted = reinterpret_cast<mirzel::IAllocator*>(uintptr_t{1});
    mirzel::Logging::ILogHandler* adaptedLog = reinterpret_cast<mirzel::Logging::ILogHandler*>(uintptr_t{1});
    AdaptRenderingAllocatorAndLoggerFromVelmor(nullptr, nullptr, &adapted, &adaptedLog);
    EXPECT_EQ(adapted, nullptr);
    EXPECT_EQ(adaptedLog, nullptr);
}

} // namespace
