#pragma once

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/RecycledBlocks.h"
#include "memory/ThreadScratchScope.h"
#include "path/SharedPathData.h"
#include "tessellation/TessellationTypes.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace mirzel::tessellationtests {

struct DataReleaser {
    void operator()(SharedPathData* data) const
    {
        if (data)
            data->Release();
    }
};
using DataPtr = std::unique_ptr<SharedPathData, DataReleaser>;

// A path written once and replayed both into path data and into Cairo.
class Shape {
public:
    Shape& MoveTo(float x, float y) { return Add(0, {x, y}); }
    Shape& LineTo(float x, float y) { return Add(1, {x, y}); }
    Shape& CubicTo(float x1, float y1, float x2, float y2, float x, float y) { return Add(2, {x1, y1, x2, y2, x, y}); }
    Shape& Close() { return Add(3, {}); }
    Shape& Polygon(const std::vector<float>& xy)
    {
        MoveTo(xy[0], xy[1]);
        for (size_t i = 2; i + 1 < xy.size(); i += 2)
            LineTo(xy[i], xy[i + 1]);
        return Close();
    }
    // A circle of four cubics.
    Shape& Circle(float cx, float cy, float r)
    {
        const float k = 0.5522847f * r;
        MoveTo(cx + r, cy);
        CubicTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
        CubicTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
        CubicTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
        CubicTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
        return Close();
    }

    DataPtr Build(bool lineSegmentsHint = false) const;
    void Replay(cairo_t* cr, float scale) const;

private:
    Shape& Add(uint32_t code, std::vector<float> values)
    {
        m_Ops.push_back(Op{code, std::move(values)});
        return *this;
    }
    struct Op {
        uint32_t Code;
        std::vector<float> Values;
    };
    std::vector<Op> m_Ops;
};

// Coverage per pixel of a W x H grid.
struct Coverage {
    int Width = 0;
    int Height = 0;
    std::vector<float> Values;
    float At(int x, int y) const { return Values[size_t(y) * size_t(Width) + size_t(x)]; }
    double Sum() const
    {
        double sum = 0;
        for (float v : Values)
            sum += double(v);
        return sum;
    }
};

// Cairo's fill of the shape (rule 0 even-odd, 1 non-zero) at `scale`.
Coverage CairoFill(const Shape& shape, int fillRule, int width, int height, float scale = 1.0f);
// Cairo's stroke of the shape.
Coverage CairoStroke(const Shape& shape, float lineWidth, int join, int cap, float miterLimit, int width, int height,
                     const std::vector<double>& dashes = {}, double dashOffset = 0.0);

// Our triangles rasterised with 16 samples a pixel, each sample taking the
// interpolated fourth component (the coverage) of the triangle it falls in,
// added up over overlapping triangles and then clamped to 1. MaxOverlap
// counts the most triangles one sample fell in.
struct Raster {
    Coverage Grid;
    int MaxOverlap = 0;
};
Raster Rasterize(const TessellationOutput& output, int width, int height, bool clampSum = true);

double TriangleArea(const TessellationOutput& output);

// The same bits, the sign of zero included; of NaNs only that both are:
// their bits depend on which operand the compiler put first.
inline bool SameBits(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Checks every index is in range and every triangle has a positive area.
void ExpectWellFormedTriangles(const TessellationOutput& output);

// Installs a counting allocator and a recording logger; nothing may leak.
class TessellationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLibraryAllocator(&m_Allocator);
        ASSERT_TRUE(Logging::LibraryLogger::Install(Logging::Trace, &m_Log, false));
    }

    void TearDown() override
    {
        ThreadScratchScope::DestroyFreeArenas();
        // Blocks kept for later paths are not leaked.
        DrainRecycledBlocks();
        Logging::LibraryLogger::Uninstall();
        EXPECT_EQ(m_Allocator.Outstanding(), 0u) << "blocks leaked";
        SetLibraryAllocator(nullptr);
    }

    bool Logged(const std::string& text) const
    {
        const std::vector<std::string> texts = m_Log.Texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& message) { return message.find(text) != std::string::npos; });
    }

    size_t LogCount(const std::string& text) const
    {
        const std::vector<std::string> texts = m_Log.Texts();
        return size_t(std::count_if(texts.begin(), texts.end(), [&](const std::string& message) {
            return message.find(text) != std::string::npos;
        }));
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Log;
};

} // namespace mirzel::tessellationtests
