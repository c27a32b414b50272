#include "tessellation/PathContours.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirzel {
namespace {

constexpr float ChordToleranceSquared = 0.0625f;

// Squared distance of (px, py) to the segment a-b.
inline float SegmentDistanceSquared(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    float t = lengthSquared > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / lengthSquared : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

// Both control points within a quarter pixel of the chord (a distance that
// is no number counts as near). Both are measured, with no branch between.
inline bool NearChord(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const bool firstNear = !(SegmentDistanceSquared(x1, y1, x0, y0, x3, y3) >= ChordToleranceSquared);
    const bool secondNear = !(SegmentDistanceSquared(x2, y2, x0, y0, x3, y3) >= ChordToleranceSquared);
    return firstNear & secondNear;
}

float TurnBetween(float ax, float ay, float bx, float by)
{
    const float angle = std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by));
    return std::isfinite(angle) ? angle : 0.0f;
}

bool IsFlat(const float* p, float angleTolerance)
{
    if (!NearChord(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]))
        return false;
    if (angleTolerance == 0.0f)
        return true;
    const float turns = TurnBetween(p[2] - p[0], p[3] - p[1], p[4] - p[2], p[5] - p[3]) +
                        TurnBetween(p[4] - p[2], p[5] - p[3], p[6] - p[4], p[7] - p[5]);
    return turns < angleTolerance;
}

inline bool AppendEnd(PathContour& contour, float x, float y)
{
    ContourPoint* point = contour.Points.EmplaceBackSlot();
    if (!point)
        return false;
    *point = ContourPoint{x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0};
    return true;
}

// Deeper halving than this would ask for billions of points; the stack of
// pending second halves holds one per level.
constexpr uint32_t HalvingStackDepth = 31;

// First half first, the second halves waiting on a stack.
bool FlattenDepthFirst(PathContour& contour, const float points[8], uint32_t depth, float angleTolerance)
{
    float stack[HalvingStackDepth][8];
    uint32_t stackDepths[HalvingStackDepth];
    uint32_t pending = 0;
    float p[8];
    std::memcpy(p, points, sizeof(p));
    depth = depth < HalvingStackDepth ? depth : HalvingStackDepth;
    for (;;) {
        // Midpoints by de Casteljau at t = 0.5.
        const float ax = (p[0] + p[2]) * 0.5f, ay = (p[1] + p[3]) * 0.5f;
        const float bx = (p[2] + p[4]) * 0.5f, by = (p[3] + p[5]) * 0.5f;
        const float cx = (p[4] + p[6]) * 0.5f, cy = (p[5] + p[7]) * 0.5f;
        const float abx = (ax + bx) * 0.5f, aby = (ay + by) * 0.5f;
        const float bcx = (bx + cx) * 0.5f, bcy = (by + cy) * 0.5f;
        const float mx = (abx + bcx) * 0.5f, my = (aby + bcy) * 0.5f;
        if (depth == 0 || std::isnan(mx * 0.0f * my) || IsFlat(p, angleTolerance)) {
            if (!AppendEnd(contour, p[6], p[7]))
                return false;
            if (pending == 0)
                return true;
            --pending;
            std::memcpy(p, stack[pending], sizeof(p));
            depth = stackDepths[pending];
            continue;
        }
        float* second = stack[pending];
        second[0] = mx;
        second[1] = my;
        second[2] = bcx;
        second[3] = bcy;
        second[4] = cx;
        second[5] = cy;
        second[6] = p[6];
        second[7] = p[7];
        stackDepths[pending++] = --depth;
        p[2] = ax;
        p[3] = ay;
        p[4] = abx;
        p[5] = aby;
        p[6] = mx;
        p[7] = my;
    }
}

// Cubics of up to this depth are halved level by level.
constexpr uint32_t LevelOrderDepth = 6;
constexpr uint32_t LevelOrderPlaces = 1u << LevelOrderDepth;

// Every piece of one level of a full halving, coordinate by coordinate, in
// curve order; at least four, the spare ones copies of real pieces.
struct PieceLevel {
    alignas(16) float X0[LevelOrderPlaces];
    alignas(16) float Y0[LevelOrderPlaces];
    alignas(16) float X1[LevelOrderPlaces];
    alignas(16) float Y1[LevelOrderPlaces];
    alignas(16) float X2[LevelOrderPlaces];
    alignas(16) float Y2[LevelOrderPlaces];
    alignas(16) float X3[LevelOrderPlaces];
    alignas(16) float Y3[LevelOrderPlaces];
};

// The end points of the 2^depth pieces of the deepest level.
struct PieceEnds {
    alignas(16) float X[LevelOrderPlaces];
    alignas(16) float Y[LevelOrderPlaces];
};

#if defined(__SSE2__)
// Halves the pieces of a level four at a time, lane by lane the arithmetic
// of the scalar tests, and returns which of them are lines (bit i for piece
// i). Their halves go to `halves` in curve order, or, for the level above
// the deepest, only their ends to `ends`.
uint64_t HalveLevel(const PieceLevel& level, uint32_t count, PieceLevel* halves, PieceEnds* ends)
{
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 tolerance = _mm_set1_ps(ChordToleranceSquared);
    const auto distance = [&](__m128 px, __m128 py, __m128 ax, __m128 ay, __m128 dx, __m128 dy, __m128 length) {
        const __m128 along = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(px, ax), dx), _mm_mul_ps(_mm_sub_ps(py, ay), dy));
        __m128 t = _mm_and_ps(_mm_cmpgt_ps(length, zero), _mm_div_ps(along, length));
        const __m128 above = _mm_cmpgt_ps(t, one);
        t = _mm_or_ps(_mm_andnot_ps(above, t), _mm_and_ps(above, one));
        t = _mm_andnot_ps(_mm_cmplt_ps(t, zero), t);
        const __m128 ex = _mm_sub_ps(_mm_add_ps(ax, _mm_mul_ps(t, dx)), px);
        const __m128 ey = _mm_sub_ps(_mm_add_ps(ay, _mm_mul_ps(t, dy)), py);
        return _mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey));
    };
    // Two halves side by side: the first of each piece, then its second.
    const auto store = [](float* out, __m128 first, __m128 second) {
        _mm_store_ps(out, _mm_unpacklo_ps(first, second));
        _mm_store_ps(out + 4, _mm_unpackhi_ps(first, second));
    };
    uint64_t lines = 0;
    for (uint32_t i = 0; i < count; i += 4) {
        const __m128 x0 = _mm_load_ps(level.X0 + i), y0 = _mm_load_ps(level.Y0 + i);
        const __m128 x1 = _mm_load_ps(level.X1 + i), y1 = _mm_load_ps(level.Y1 + i);
        const __m128 x2 = _mm_load_ps(level.X2 + i), y2 = _mm_load_ps(level.Y2 + i);
        const __m128 x3 = _mm_load_ps(level.X3 + i), y3 = _mm_load_ps(level.Y3 + i);
        const __m128 ax = _mm_mul_ps(_mm_add_ps(x0, x1), half), ay = _mm_mul_ps(_mm_add_ps(y0, y1), half);
        const __m128 bx = _mm_mul_ps(_mm_add_ps(x1, x2), half), by = _mm_mul_ps(_mm_add_ps(y1, y2), half);
        const __m128 cx = _mm_mul_ps(_mm_add_ps(x2, x3), half), cy = _mm_mul_ps(_mm_add_ps(y2, y3), half);
        const __m128 abx = _mm_mul_ps(_mm_add_ps(ax, bx), half), aby = _mm_mul_ps(_mm_add_ps(ay, by), half);
        const __m128 bcx = _mm_mul_ps(_mm_add_ps(bx, cx), half), bcy = _mm_mul_ps(_mm_add_ps(by, cy), half);
        const __m128 mx = _mm_mul_ps(_mm_add_ps(abx, bcx), half), my = _mm_mul_ps(_mm_add_ps(aby, bcy), half);
        const __m128 probe = _mm_mul_ps(_mm_mul_ps(mx, zero), my);
        const __m128 dx = _mm_sub_ps(x3, x0), dy = _mm_sub_ps(y3, y0);
        const __m128 length = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const __m128 far = _mm_or_ps(_mm_cmpge_ps(distance(x1, y1, x0, y0, dx, dy, length), tolerance),
                                     _mm_cmpge_ps(distance(x2, y2, x0, y0, dx, dy, length), tolerance));
        const int line = (~_mm_movemask_ps(far) & 0xF) | _mm_movemask_ps(_mm_cmpunord_ps(probe, probe));
        lines |= uint64_t(line) << i;
        if (ends) {
            store(ends->X + 2 * i, mx, x3);
            store(ends->Y + 2 * i, my, y3);
            continue;
        }
        store(halves->X0 + 2 * i, x0, mx);
        store(halves->Y0 + 2 * i, y0, my);
        store(halves->X1 + 2 * i, ax, bcx);
        store(halves->Y1 + 2 * i, ay, bcy);
        store(halves->X2 + 2 * i, abx, cx);
        store(halves->Y2 + 2 * i, aby, cy);
        store(halves->X3 + 2 * i, mx, x3);
        store(halves->Y3 + 2 * i, my, y3);
    }
    return lines;
}
#else
uint64_t HalveLevel(const PieceLevel& level, uint32_t count, PieceLevel* halves, PieceEnds* ends)
{
    uint64_t lines = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float x0 = level.X0[i], y0 = level.Y0[i], x1 = level.X1[i], y1 = level.Y1[i];
        const float x2 = level.X2[i], y2 = level.Y2[i], x3 = level.X3[i], y3 = level.Y3[i];
        const float ax = (x0 + x1) * 0.5f, ay = (y0 + y1) * 0.5f;
        const float bx = (x1 + x2) * 0.5f, by = (y1 + y2) * 0.5f;
        const float cx = (x2 + x3) * 0.5f, cy = (y2 + y3) * 0.5f;
        const float abx = (ax + bx) * 0.5f, aby = (ay + by) * 0.5f;
        const float bcx = (bx + cx) * 0.5f, bcy = (by + cy) * 0.5f;
        const float mx = (abx + bcx) * 0.5f, my = (aby + bcy) * 0.5f;
        const float probe = mx * 0.0f * my;
        lines |= uint64_t((probe != probe) | NearChord(x0, y0, x1, y1, x2, y2, x3, y3)) << i;
        const uint32_t first = 2 * i, second = 2 * i + 1;
        if (ends) {
            ends->X[first] = mx;
            ends->Y[first] = my;
            ends->X[second] = x3;
            ends->Y[second] = y3;
            continue;
        }
        const float firstHalf[8] = {x0, y0, ax, ay, abx, aby, mx, my};
        const float secondHalf[8] = {mx, my, bcx, bcy, cx, cy, x3, y3};
        float* const targets[8] = {halves->X0, halves->Y0, halves->X1, halves->Y1,
                                   halves->X2, halves->Y2, halves->X3, halves->Y3};
        for (int k = 0; k < 8; ++k) {
            targets[k][first] = firstHalf[k];
            targets[k][second] = secondHalf[k];
        }
    }
    return lines;
}
#endif

// Bit j of `bits` (below 2^32) to bit 2j.
uint64_t SpreadBits(uint64_t bits)
{
    bits = (bits | (bits << 16)) & 0x0000FFFF0000FFFFull;
    bits = (bits | (bits << 8)) & 0x00FF00FF00FF00FFull;
    bits = (bits | (bits << 4)) & 0x0F0F0F0F0F0F0F0Full;
    bits = (bits | (bits << 2)) & 0x3333333333333333ull;
    return (bits | (bits << 1)) & 0x5555555555555555ull;
}

// The same points as the depth-first halving: the full halving is made
// level by level with the very same arithmetic (a piece's halves do not
// depend on whether it was kept), deciding a whole level's lines at once so
// that no branch hangs on the outcome. A piece is kept when no piece above
// it was a line; a kept line ends where the rightmost piece of the deepest
// level under it ends, with the same bits (second halves keep the end), so
// the points are the ends of the deepest level at the places kept lines end.
bool FlattenLevelOrder(PathContour& contour, const float points[8], uint32_t depth)
{
    PieceLevel levels[2];
    PieceEnds ends;
    PieceLevel* current = &levels[0];
    PieceLevel* next = &levels[1];
    for (uint32_t lane = 0; lane < 4; ++lane) {
        current->X0[lane] = points[0];
        current->Y0[lane] = points[1];
        current->X1[lane] = points[2];
        current->Y1[lane] = points[3];
        current->X2[lane] = points[4];
        current->Y2[lane] = points[5];
        current->X3[lane] = points[6];
        current->Y3[lane] = points[7];
    }
    uint64_t kept = 1; // of the current level
    uint64_t places = 0;
    for (uint32_t level = 0; level < depth; ++level) {
        const uint32_t count = 1u << level;
        const bool deepest = level + 1 == depth;
        uint64_t lines = HalveLevel(*current, count < 4 ? 4 : count, deepest ? nullptr : next,
                                    deepest ? &ends : nullptr);
        lines &= count == 64 ? ~0ull : (1ull << count) - 1;
        // Kept lines of this level end at place (j + 1) * 2^shift - 1.
        const uint32_t shift = depth - level;
        for (uint64_t ended = kept & lines; ended != 0; ended &= ended - 1) {
            const uint32_t j = uint32_t(std::countr_zero(ended));
            places |= 1ull << (((j + 1) << shift) - 1);
        }
        const uint64_t split = SpreadBits(kept & ~lines);
        kept = split | (split << 1);
        std::swap(current, next);
    }
    // What is still kept at the deepest level ends there.
    places |= kept;

    ContourPoint* out = contour.Points.ReserveBack(1u << depth);
    if (!out)
        return false;
    uint32_t count = 0;
    for (uint64_t left = places; left != 0; left &= left - 1, ++count) {
        const int place = std::countr_zero(left);
        out[count] = ContourPoint{ends.X[place], ends.Y[place], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0};
    }
    return contour.Points.CommitBack(count);
}

} // namespace

bool FlattenCubic(PathContour& contour, const float points[8], uint32_t depth, float angleTolerance)
{
    if (depth == 0)
        return AppendEnd(contour, points[6], points[7]);
    if (depth <= LevelOrderDepth && angleTolerance == 0.0f)
        return FlattenLevelOrder(contour, points, depth);
    return FlattenDepthFirst(contour, points, depth, angleTolerance);
}

} // namespace mirzel
