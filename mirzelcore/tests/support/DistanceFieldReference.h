/*
 * Builds an 8-bit signed distance field from a coverage image in three stages. It makes a
 * zero-bordered copy of the source, then a padded grid whose edge pixels are seeded with an
 * estimated sub-pixel distance along their coverage gradient. Two raster sweeps then carry the
 * nearest edge offset to every other cell. The output covers the grid less its outermost ring:
 * rows + 8 rows of width + 8 bytes, each row followed by rowPadding zeros.
 */
#pragma once

// A plain, unoptimised transcription of the distance-field steps, kept
// beside the tests as the reference the generator and its benchmark are
// compared against: 2-D indexing, no pointer arithmetic, standard containers.

#include <cmath>
#include <cstdint>
#include <vector>

namespace mirzel::testing {

inline std::vector<uint8_t> ReferenceDistanceField(const uint8_t* source, int width, int rows, size_t pitch,
                                                   int rowPadding)
{
    struct Cell {
        float coverage = 0, d2 = 0, dx = 0, dy = 0;
        bool edge = false;
    };
    // A one-pixel zero border lets edge detection see a transition at the image rim; byteAt also
    // reads 0 beyond that border.
    const int bw = width + 2, bh = rows + 2;
    std::vector<uint8_t> bordered(size_t(bw * bh), 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            bordered[size_t((y + 1) * bw + x + 1)] = source[size_t(y) * pitch + size_t(x)];
    auto byteAt = [&](int x, int y) -> int {
        return x < 0 || y < 0 || x >= bw || y >= bh ? 0 : bordered[size_t(y * bw + x)];
    };

    // The grid adds four cells on every side of the bordered image, so bordered pixel (x, y) sits
    // at (x + 4, y + 4). Gradient reads at edge cells and the sweeps' neighbour reads therefore
    // never leave the grid.
    const int W = width + 10, H = rows + 10;
    std::vector<std::vector<Cell>> grid(size_t(H), std::vector<Cell>(size_t(W), Cell{}));
    const int neighbours[8][2] = {{-1, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}};
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            const int v = byteAt(x, y);
            Cell& cell = grid[size_t(y + 4)][size_t(x + 4)];
            cell.coverage = v == 255 ? 1.0f : float(v) * 0.0039215684f;
            for (const auto& n : neighbours) {
                const int nv = byteAt(x + n[0], y + n[1]);
                // A pixel is an edge if a neighbour lies across the 128 threshold, or if both are
                // nonzero and below it. For example, 40 beside 60 is an edge, but 0 beside 60 is
                // not.
                if ((v >= 128) != (nv >= 128) || (v < 128 && nv < 128 && v != 0 && nv != 0)) {
                    cell.edge = true;
                    break;
                }
            }
        }
    }

    // Estimates the distance from the pixel centre to the edge from the unit gradient and coverage
    // a. An axis-aligned gradient gives 0.5 - a, so a = 0.25 gives 0.25. Otherwise c and d are the
    // smaller and larger gradient magnitudes, and a is compared with them to pick one of three
    // formulas.
    auto edgeDistance = [](float gx, float gy, float a) {
        if (std::fabs(gx) <= 0.001f || std::fabs(gy) <= 0.001f)
            return 0.5f - a;
        const float c = std::fmin(std::fabs(gx), std::fabs(gy)), d = std::fmax(std::fabs(gx), std::fabs(gy));
        if (0.5f * c > d * a)
            return 0.5f * (c + d) - std::sqrt(2.0f * c * d * a);
        if (d * a < d - 0.5f * c)
            return (0.5f - a) * d;
        return std::sqrt(2.0f * c * d * (1.0f - a)) - 0.5f * (c + d);
    };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            Cell& cell = grid[size_t(y)][size_t(x)];
            // Non-edge cells start with a large d2 and offset so that any offer derived from an
            // edge cell replaces them.
            if (!cell.edge) {
                cell.d2 = 2000000.0f;
                cell.dx = cell.dy = 1000.0f;
                continue;
            }
            auto c = [&](int ox, int oy) { return grid[size_t(y + oy)][size_t(x + ox)].coverage; };
            float gx = (c(1, -1) - c(-1, -1)) + 1.4142135f * (c(1, 0) - c(-1, 0)) + (c(1, 1) - c(-1, 1));
            float gy = (c(-1, 1) - c(-1, -1)) + 1.4142135f * (c(0, 1) - c(0, -1)) + (c(1, 1) - c(1, -1));
            // The gradient is normalised only when not near zero; a flat neighbourhood keeps its
            // tiny gradient, and edgeDistance then takes its 0.5 - a branch.
            if (std::fabs(gx) > 0.001f || std::fabs(gy) > 0.001f) {
                const float length = std::sqrt(gx * gx + gy * gy);
                gx /= length;
                gy /= length;
            }
            const float a = edgeDistance(gx, gy, cell.coverage);
            cell.d2 = a * a;
            cell.dx = a * gx;
            cell.dy = a * gy;
        }
    }

    // The offer of the neighbour at (ox, oy): its offset moved by (ox, oy).
    auto offer = [&](int x, int y, int ox, int oy) {
        Cell& cell = grid[size_t(y)][size_t(x)];
        const Cell& n = grid[size_t(y + oy)][size_t(x + ox)];
        const float dx = n.dx + float(ox), dy = n.dy + float(oy);
        float d2 = 0;
        // Each case expands (n.dx + ox)² + (n.dy + oy)² as n.d2 + 2(ox·n.dx + oy·n.dy) + ox² +
        // oy², using the neighbour's stored d2. For (0, -1) with n.dx = 0, n.dy = 0.5 and n.d2 =
        // 0.25, this gives 0.25 - 1 + 1 = 0.25, the length² of (0, -0.5).
        if (ox == -1 && oy == -1) d2 = n.d2 - 2.0f * (n.dx + n.dy - 1.0f);
        if (ox == 0 && oy == -1) d2 = n.d2 - 2.0f * n.dy + 1.0f;
        if (ox == 1 && oy == -1) d2 = n.d2 + 2.0f * (n.dx - n.dy + 1.0f);
        if (ox == -1 && oy == 0) d2 = n.d2 - 2.0f * n.dx + 1.0f;
        if (ox == 1 && oy == 0) d2 = n.d2 + 2.0f * n.dx + 1.0f;
        if (ox == -1 && oy == 1) d2 = n.d2 - 2.0f * (n.dx - n.dy - 1.0f);
        if (ox == 0 && oy == 1) d2 = n.d2 + 2.0f * n.dy + 1.0f;
        if (ox == 1 && oy == 1) d2 = n.d2 + 2.0f * (n.dx + n.dy + 1.0f);
        // The update requires strictly smaller; on a tie the cell keeps its current offset.
        if (cell.d2 > d2) {
            cell.d2 = d2;
            cell.dx = dx;
            cell.dy = dy;
        }
    };
    auto free = [&](int x, int y) { return !grid[size_t(y)][size_t(x)].edge; };
    // Forward sweep, top to bottom. Each row first takes offers from the three cells above and the
    // left neighbour while moving right, then from the right neighbour while moving left. The loop
    // bounds skip the outer ring so every neighbour exists.
    for (int y = 1; y <= H - 2; ++y) {
        for (int x = 1; x <= W - 2; ++x)
            if (free(x, y)) {
                offer(x, y, -1, -1);
                offer(x, y, 0, -1);
                offer(x, y, 1, -1);
                offer(x, y, -1, 0);
            }
        for (int x = W - 2; x >= 1; --x)
            if (free(x, y))
                offer(x, y, 1, 0);
    }
    // Backward sweep, bottom to top, mirroring the forward one: the left neighbour while moving
    // right, then the right neighbour and the three cells below while moving left.
    for (int y = H - 2; y >= 1; --y) {
        for (int x = 1; x <= W - 2; ++x)
            if (free(x, y))
                offer(x, y, -1, 0);
        for (int x = W - 2; x >= 1; --x)
            if (free(x, y)) {
                offer(x, y, 1, 0);
                offer(x, y, -1, 1);
                offer(x, y, 0, 1);
                offer(x, y, 1, 1);
            }
    }

    std::vector<uint8_t> out;
    for (int y = 1; y <= H - 2; ++y) {
        for (int x = 1; x <= W - 2; ++x) {
            const Cell& cell = grid[size_t(y)][size_t(x)];
            float d = std::sqrt(cell.d2);
            if (cell.coverage > 0.5f)
                d = -d;
            // Maps distance d in (-4, 4] to (4 - d)·32, so d = 0 gives 128, d = 2 gives 64 and d =
            // -2 gives 192. d ≤ -4 is pinned to 255 because the formula gives 256 at -4, which
            // would wrap to 0.
            out.push_back(d <= -4.0f ? 255 : d > 4.0f ? 0 : uint8_t(int((4.0f - d) * 128.0f / 4.0f)));
        }
        out.insert(out.end(), size_t(rowPadding), 0);
    }
    return out;
}

} // namespace mirzel::testing
