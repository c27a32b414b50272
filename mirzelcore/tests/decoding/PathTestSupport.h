#pragma once

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/RecycledBlocks.h"
#include "path/PathImpl.h"
#include "path/SharedPathData.h"

#include <mirzel/Path.h>
#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirzel::pathtests {

struct PathReleaser {
    void operator()(Path* path) const
    {
        if (path)
            path->Release();
    }
};
using PathPtr = std::unique_ptr<Path, PathReleaser>;

// One command as the iterator hands it out.
struct Command {
    uint32_t Code;
    std::vector<Vec2> Points;
};

// Installs a counting allocator and a recording logger; every test must leave
// no block behind.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLibraryAllocator(&m_Allocator);
        ASSERT_TRUE(Logging::LibraryLogger::Install(Logging::Warning, &m_Log, false));
        m_LoggerBlocks = m_Allocator.Outstanding();
    }

    void TearDown() override
    {
        Logging::LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    static PathPtr NewPath()
    {
        PathPtr path(Path::Create());
        EXPECT_NE(path, nullptr);
        return path;
    }

    static PathImpl& Impl(Path& path) { return static_cast<PathImpl&>(path); }
    static const SharedPathData* Data(Path& path) { return Impl(path).Data(); }

    // Every command up to the iterator's end code.
    static std::vector<Command> Commands(Path& path)
    {
        std::vector<Command> commands;
        PathCommandIterator* iterator = path.CreateIterator();
        EXPECT_NE(iterator, nullptr);
        if (!iterator)
            return commands;
        PathCommandPoints out{};
        for (uint32_t code = iterator->Next(out); code != PathCommandIterator::End; code = iterator->Next(out)) {
            const uint32_t pointCount = code == 2 ? 3 : code == 3 ? 0 : 1;
            commands.push_back(Command{code, std::vector<Vec2>(out.Points, out.Points + pointCount)});
        }
        iterator->Destroy();
        return commands;
    }

    // Blocks allocated since the logger was installed and still held: blocks
    // that released paths gave back for later ones are freed first.
    size_t LiveBlocks() const
    {
        DrainRecycledBlocks();
        return m_Allocator.Outstanding() - m_LoggerBlocks;
    }

    size_t CountLogged(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& logged : m_Log.Texts())
            count += logged == text ? 1 : 0;
        return count;
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Log;
    size_t m_LoggerBlocks = 0;
};

// Bit-exact point comparison for geometry that involves no sine or cosine.
inline void ExpectPoint(Vec2 actual, float x, float y)
{
    EXPECT_EQ(actual.X, x);
    EXPECT_EQ(actual.Y, y);
}

// For arcs: the C library's sinf and cosf may differ in the last bit.
inline void ExpectNear(Vec2 actual, float x, float y, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.X, x, tolerance);
    EXPECT_NEAR(actual.Y, y, tolerance);
}

} // namespace mirzel::pathtests
