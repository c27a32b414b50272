#pragma once

#include "TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace sondrel::testing {

// Every test runs with the test host installed; nothing it allocated through
// the host may outlive the test.
class SondrelTest : public ::testing::Test {
protected:
    static TestHost& Host()
    {
        static TestHost host;
        return host;
    }

    void SetUp() override
    {
        Host().Install();
        Host().FailAllocationsFrom(-1);
        Host().ClearLines();
        Host().ResetTaskCounts();
        m_LiveAtStart = Host().LiveAllocations();
    }

    void TearDown() override
    {
        Host().Drain();
        EXPECT_EQ(Host().LiveAllocations(), m_LiveAtStart) << "host allocations outlived the test";
    }

private:
    int64_t m_LiveAtStart = 0;
};

// Destroys a plug-in object through its own destroy slot.
struct DestroyObject {
    template <class T> void operator()(T* object) const
    {
        if (object)
            object->Destroy();
    }
};
template <class T> using PluginPtr = std::unique_ptr<T, DestroyObject>;

} // namespace sondrel::testing
