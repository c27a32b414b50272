/*
 * Produces a signed distance field from an 8-bit coverage bitmap. Generate pads the bitmap with a
 * one-pixel zero border, places it in a working grid of DistanceCell and flags edge pixels with
 * IsEdgePixel. Each edge cell is seeded with an offset estimated from its coverage gradient and
 * EdgeDistance, and every other cell starts far. Two raster sweeps then spread nearest-edge
 * offsets between neighbours, after which distances are signed by coverage and quantised into the
 * destination.
 */
#include "text/DistanceField.h"

#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"

#include <cmath>
#include <cstring>

namespace mirzel::DistanceField {

namespace {

constexpr float Sqrt2 = 1.4142135f;
constexpr float GradientEpsilon = 0.001f;
// Matches FarOffset, since 1000^2 + 1000^2 = 2000000, so SquaredDistance equals the squared length
// of (Dx, Dy) for far cells too.
constexpr float FarSquaredDistance = 2000000.0f;
constexpr float FarOffset = 1000.0f;
constexpr uint8_t EdgeFlag = 255;
// The bordered copy sits this far into the working grid.
constexpr int32_t GridInset = 4;

bool Inside(uint8_t value) { return (value & 0x80) != 0; }

uint8_t ReadOrZero(const uint8_t* image, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : image[size_t(y) * size_t(width) + size_t(x)];
}

struct Offer {
    int32_t Ox, Oy;
};

// Takes the offer of the neighbour at (ox, oy) when it is strictly nearer.
inline void TryNeighbour(DistanceCell* cell, const DistanceCell& n, float offered, float ox, float oy)
{
    if (cell->SquaredDistance > offered) {
        cell->SquaredDistance = offered;
        cell->Dx = n.Dx + ox;
        cell->Dy = n.Dy + oy;
    }
}

// Each offer is the exact squared length of the neighbour's offset plus (ox, oy): |n.D + o|^2 =
// n.SquaredDistance + 2 n.D · o + |o|^2. For Up, o = (0, -1) gives n.SquaredDistance - 2 n.Dy + 1.
// Here o is the neighbour's position less the cell's.
inline void UpLeft(DistanceCell* c, int32_t w)
{
    const DistanceCell& n = c[-w - 1];
    TryNeighbour(c, n, n.SquaredDistance - 2.0f * (n.Dx + n.Dy - 1.0f), -1.0f, -1.0f);
}
inline void Up(DistanceCell* c, int32_t w)
{
    const DistanceCell& n = c[-w];
    TryNeighbour(c, n, n.SquaredDistance - 2.0f * n.Dy + 1.0f, 0.0f, -1.0f);
}
inline void UpRight(DistanceCell* c, int32_t w)
{
    const DistanceCell& n = c[-w + 1];
    TryNeighbour(c, n, n.SquaredDistance + 2.0f * (n.Dx - n.Dy + 1.0f), 1.0f, -1.0f);
}
inline void Left(DistanceCell* c)
{
    const DistanceCell& n = c[-1];
    TryNeighbour(c, n, n.SquaredDistance - 2.0f * n.Dx + 1.0f, -1.0f, 0.0f);
}
inline void Right(DistanceCell* c)
{
    const DistanceCell& n = c[1];
    TryNeighbour(c, n, n.SquaredDistance + 2.0f * n.Dx + 1.0f, 1.0f, 0.0f);
}
inline void DownLeft(DistanceCell* c, int32_t w)
{
    const DistanceCell& n = c[w - 1];
    TryNeighbour(c, n, n.SquaredDistance - 2.0f * (n.Dx - n.Dy - 1.0f), -1.0f, 1.0f);
}
inline void Down(DistanceCell* c, int32_t w)
{
    const DistanceCell& n = c[w];
    TryNeighbour(c, n, n.SquaredDistance + 2.0f * n.Dy + 1.0f, 0.0f, 1.0f);
}
inline void DownRight(DistanceCell* c, int32_t w)
{
    const DistanceCell& n = c[w + 1];
    TryNeighbour(c, n, n.SquaredDistance + 2.0f * (n.Dx + n.Dy + 1.0f), 1.0f, 1.0f);
}

// The gradient weights direct neighbours by sqrt2 and is normalised only when not nearly zero. A
// near-zero gradient then takes EdgeDistance's axis-aligned branch and yields 0.5 - coverage.
void SeedCell(DistanceCell* cell, int32_t w)
{
    const float ul = cell[-w - 1].Coverage, u = cell[-w].Coverage, ur = cell[-w + 1].Coverage;
    const float l = cell[-1].Coverage, r = cell[1].Coverage;
    const float dl = cell[w - 1].Coverage, d = cell[w].Coverage, dr = cell[w + 1].Coverage;
    float gx = (ur - ul) + Sqrt2 * (r - l) + (dr - dl);
    float gy = (dl - ul) + Sqrt2 * (d - u) + (dr - ur);
    if (std::fabs(gx) > GradientEpsilon || std::fabs(gy) > GradientEpsilon) {
        const float length = std::sqrt(gx * gx + gy * gy);
        gx /= length;
        gy /= length;
    }
    const float a = EdgeDistance(gx, gy, cell->Coverage);
    cell->SquaredDistance = a * a;
    cell->Dx = a * gx;
    cell->Dy = a * gy;
}

} // namespace

bool IsEdgePixel(const uint8_t* image, int32_t x, int32_t y, int32_t width, int32_t height)
{
    static constexpr Offer Neighbours[8] = {{-1, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}};
    const uint8_t value = image[size_t(y) * size_t(width) + size_t(x)];
    const bool inside = Inside(value);
    for (const Offer& offset : Neighbours) {
        const uint8_t neighbour = ReadOrZero(image, x + offset.Ox, y + offset.Oy, width, height);
        if (Inside(neighbour) != inside)
            return true;
        if (!inside && value != 0 && neighbour != 0)
            return true;
    }
    return false;
}

float EdgeDistance(float gx, float gy, float a)
{
    // With the gradient along an axis the edge crosses the pixel as a straight line and distance
    // is linear in coverage: a = 0.5 gives 0.
    if (std::fabs(gx) <= GradientEpsilon || std::fabs(gy) <= GradientEpsilon)
        return 0.5f - a;
    // Otherwise c <= d are the gradient's smaller and larger components. The first branch handles
    // low coverage, the second a middle band linear in a, and the last high coverage. For gx = gy
    // = 0.7071 and a = 0.5 neither test holds, so the result is sqrt(0.5) - 0.7071 = 0.
    const float c = std::fmin(std::fabs(gx), std::fabs(gy));
    const float d = std::fmax(std::fabs(gx), std::fabs(gy));
    if (0.5f * c > d * a)
        return 0.5f * (c + d) - std::sqrt(2.0f * c * d * a);
    if (d * a < d - 0.5f * c)
        return (0.5f - a) * d;
    return std::sqrt(2.0f * c * d * (1.0f - a)) - 0.5f * (c + d);
}

bool Generate(uint8_t* destination, const uint8_t* source, int32_t width, int32_t rows, uint64_t pitch,
              int32_t rowPadding)
{
    // With the zero border, the ring just outside the bitmap becomes part of the scanned image, so
    // its pixels can be flagged and seeded.
    const int32_t bw = width + 2;
    const int32_t bh = rows + 2;
    // This copy comes from the thread scratch arena and is not freed here.
    auto* bordered = static_cast<uint8_t*>(ThreadScratchArena::Allocate(size_t(bw) * size_t(bh), 1));
    if (!bordered)
        return false;
    std::memset(bordered, 0, size_t(bw) * size_t(bh));
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(bordered + size_t(y + 1) * size_t(bw) + 1, source + size_t(y) * pitch, size_t(width));

    // The grid adds 4 cells on each side of the bordered copy, so bitmap column 0 sits at grid
    // column 5. Output starts at grid column 1, which puts it at output column 4, matching Margin.
    const int32_t w = width + 10;
    const int32_t h = rows + 10;
    const size_t cellCount = size_t(w) * size_t(h);
    auto* cells = static_cast<DistanceCell*>(LibraryAllocate(cellCount * sizeof(DistanceCell), alignof(DistanceCell)));
    auto* edges = static_cast<uint8_t*>(LibraryAllocate(cellCount, 1));
    if (!cells || !edges) {
        LibraryFree(cells, alignof(DistanceCell));
        LibraryFree(edges, 1);
        return false;
    }
    std::memset(cells, 0, cellCount * sizeof(DistanceCell));
    std::memset(edges, 0, cellCount);

    for (int32_t y = 0; y < bh; ++y) {
        for (int32_t x = 0; x < bw; ++x) {
            const uint8_t value = bordered[size_t(y) * size_t(bw) + size_t(x)];
            const size_t index = size_t(y + GridInset) * size_t(w) + size_t(x + GridInset);
            // 255 maps to exactly 1.0, because 255 times this reciprocal falls just short of 1.
            cells[index].Coverage = value == 255 ? 1.0f : float(value) * 0.0039215684f;
            if (IsEdgePixel(bordered, x, y, bw, bh))
                edges[index] = EdgeFlag;
        }
    }

    for (size_t i = 0; i < cellCount; ++i) {
        if (edges[i] == EdgeFlag) {
            SeedCell(cells + i, w);
        } else {
            cells[i].SquaredDistance = FarSquaredDistance;
            cells[i].Dx = FarOffset;
            cells[i].Dy = FarOffset;
        }
    }

    // The forward sweep runs top to bottom, pulling from the row above and from the left, then
    // back along the row from the right; the backward sweep mirrors it from below. Loops stay
    // within 1 and size - 2, so every neighbour read lies inside the grid, and edge cells keep
    // their seeds.
    for (int32_t y = 1; y <= h - 2; ++y) {
        DistanceCell* row = cells + size_t(y) * size_t(w);
        const uint8_t* flags = edges + size_t(y) * size_t(w);
        for (int32_t x = 1; x <= w - 2; ++x) {
            if (flags[x] == EdgeFlag)
                continue;
            UpLeft(row + x, w);
            Up(row + x, w);
            UpRight(row + x, w);
            Left(row + x);
        }
        for (int32_t x = w - 2; x >= 1; --x) {
            if (flags[x] != EdgeFlag)
                Right(row + x);
        }
    }
    for (int32_t y = h - 2; y >= 1; --y) {
        DistanceCell* row = cells + size_t(y) * size_t(w);
        const uint8_t* flags = edges + size_t(y) * size_t(w);
        for (int32_t x = 1; x <= w - 2; ++x) {
            if (flags[x] != EdgeFlag)
                Left(row + x);
        }
        for (int32_t x = w - 2; x >= 1; --x) {
            if (flags[x] == EdgeFlag)
                continue;
            Right(row + x);
            DownLeft(row + x, w);
            Down(row + x, w);
            DownRight(row + x, w);
        }
    }

    uint8_t* out = destination;
    for (int32_t y = 1; y <= h - 2; ++y) {
        const DistanceCell* row = cells + size_t(y) * size_t(w);
        for (int32_t x = 1; x <= w - 2; ++x) {
            // Distances map as (4 - d) * 32, so d = 0 gives 128 and d = 2 gives 64. d <= -4 is
            // clamped to 255 because -4 itself would compute 256.
            float d = std::sqrt(row[x].SquaredDistance);
            if (row[x].Coverage > 0.5f)
                d = -d;
            // A degenerate coverage gradient leaves no distance: outside.
            if (std::isnan(d))
                d = 4.0f;
            *out++ = d <= -4.0f ? 255 : d > 4.0f ? 0 : uint8_t(int32_t((4.0f - d) * 128.0f / 4.0f));
        }
        std::memset(out, 0, size_t(rowPadding));
        out += rowPadding;
    }

    LibraryFree(cells, alignof(DistanceCell));
    LibraryFree(edges, 1);
    return true;
}

} // namespace mirzel::DistanceField
