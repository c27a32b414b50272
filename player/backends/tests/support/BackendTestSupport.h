/*
 * Test helpers shared by the back-end tests: a log handler that stores every message for later
 * queries, and a scope that installs a counting library allocator for its lifetime and expects
 * every block to have been returned when it ends.
 */
#pragma once

#include "common/BackendLog.h"

#include "memory/LibraryAllocation.h"
#include "testing/RenderingStream.h"

#include <mirzel/testing/CountingAllocator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirzel::testing {

// Collects back-end messages.
class BackendLogRecorder final : public IBackendLogHandler {
public:
    void Log(uint32_t level, const char* text, uint64_t length) override
    {
        // Copies exactly length bytes, so text need not be null-terminated.
        Messages.emplace_back(level, std::string(text, size_t(length)));
    }
    size_t Count(std::string_view text) const
    {
        // Counts matches at any level, whereas Contains also requires the level.
        size_t count = 0;
        for (const auto& message : Messages)
            count += message.second == text;
        return count;
    }
    bool Contains(uint32_t level, std::string_view text) const
    {
        for (const auto& message : Messages) {
            if (message.first == level && message.second == text)
                return true;
        }
        return false;
    }
    std::vector<std::pair<uint32_t, std::string>> Messages;
};

// Installs a counting library allocator (the streams allocate through it)
// and checks every block was returned.
class LibraryAllocatorScope {
public:
    LibraryAllocatorScope() { SetLibraryAllocator(&Allocator); }
    ~LibraryAllocatorScope()
    {
        // Uninstalls the allocator before checking. Anything allocating through it must be freed
        // before the scope ends.
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(Allocator.Outstanding(), 0u);
    }
    CountingAllocator Allocator;
};

} // namespace mirzel::testing
