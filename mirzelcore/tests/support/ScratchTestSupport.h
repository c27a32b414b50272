#pragma once

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/RecycledBlocks.h"
#include "memory/ThreadScratchScope.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mirzel::testing {

inline constexpr uint64_t MiB = 1048576;

// A counting host allocator that also records which plain blocks were
// allocated (with their sizes) and freed, for tests of scratch memory.
class TrackingAllocator final : public IAllocator {
public:
    void* Allocate(size_t size) override
    {
        void* block = m_Inner.Allocate(size);
        std::lock_guard lock(m_Mutex);
        if (block)
            m_PlainSizes.push_back(size);
        return block;
    }
    void* Reallocate(void* pointer, size_t size) override { return m_Inner.Reallocate(pointer, size); }
    void Free(void* pointer) override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Freed.push_back(pointer);
        }
        m_Inner.Free(pointer);
    }
    void* AllocateAligned(size_t size, size_t alignment) override { return m_Inner.AllocateAligned(size, alignment); }
    void FreeAligned(void* pointer) override { m_Inner.FreeAligned(pointer); }

    size_t Outstanding() const { return m_Inner.Outstanding(); }
    uint64_t TotalAllocations() const { return m_Inner.TotalAllocations(); }
    void FailAfter(int64_t successes) { m_Inner.FailAfter(successes); }
    void NeverFail() { m_Inner.NeverFail(); }

    size_t FreeCount() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Freed.size();
    }
    std::vector<void*> Freed() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Freed;
    }
    std::vector<size_t> PlainSizes() const
    {
        std::lock_guard lock(m_Mutex);
        return m_PlainSizes;
    }

private:
    CountingAllocator m_Inner;
    mutable std::mutex m_Mutex;
    std::vector<void*> m_Freed;
    std::vector<size_t> m_PlainSizes;
};

// Installs a TrackingAllocator as the library allocator and a recording log
// handler; at the end destroys the idle scratch arenas and checks that
// nothing is left allocated.
class ScratchMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLibraryAllocator(&m_Allocator);
        Logging::LibraryLogger::Install(Logging::Trace, &m_Log, false);
    }

    void TearDown() override
    {
        ThreadScratchScope::DestroyFreeArenas();
        // Blocks kept for later paths are not leaked.
        DrainRecycledBlocks();
        Logging::LibraryLogger::Uninstall();
        EXPECT_EQ(m_Allocator.Outstanding(), 0u) << "host blocks leaked";
        SetLibraryAllocator(nullptr);
    }

    // Whether a message containing `text` was logged.
    bool Logged(const std::string& text) const
    {
        const std::vector<std::string> texts = m_Log.Texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& message) { return message.find(text) != std::string::npos; });
    }

    TrackingAllocator m_Allocator;
    RecordingLogHandler m_Log;
};

} // namespace mirzel::testing
