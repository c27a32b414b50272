#include "tessellation/PathContours.h"

#include <cmath>
#include <cstring>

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

// Both control points within a quarter pixel of the chord.
inline bool NearChord(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    return !(SegmentDistanceSquared(x1, y1, x0, y0, x3, y3) >= ChordToleranceSquared) &
           !(SegmentDistanceSquared(x2, y2, x0, y0, x3, y3) >= ChordToleranceSquared);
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
constexpr uint32_t LevelOrderPieces = 1u << LevelOrderDepth;
// Room for the last group of four pieces and for the writes that
// branch-free code throws away.
constexpr uint32_t LevelRoom = LevelOrderPieces + 4;

// The pieces of one level, coordinate by coordinate, and where each lies
// among the 2^level pieces of a full halving.
struct PieceLevel {
    alignas(16) float X0[LevelRoom];
    alignas(16) float Y0[LevelRoom];
    alignas(16) float X1[LevelRoom];
    alignas(16) float Y1[LevelRoom];
    alignas(16) float X2[LevelRoom];
    alignas(16) float Y2[LevelRoom];
    alignas(16) float X3[LevelRoom];
    alignas(16) float Y3[LevelRoom];
    uint32_t Index[LevelRoom];
    uint32_t Count;
};

// What halving a level gives: the de Casteljau points of every piece and
// whether the piece is a line instead.
struct LevelHalves {
    alignas(16) float Ax[LevelRoom];
    alignas(16) float Ay[LevelRoom];
    alignas(16) float ABx[LevelRoom];
    alignas(16) float ABy[LevelRoom];
    alignas(16) float Mx[LevelRoom];
    alignas(16) float My[LevelRoom];
    alignas(16) float BCx[LevelRoom];
    alignas(16) float BCy[LevelRoom];
    alignas(16) float Cx[LevelRoom];
    alignas(16) float Cy[LevelRoom];
    uint8_t Line[LevelRoom];
};

#if defined(__SSE2__)
// Four pieces at a time, lane by lane the arithmetic of the scalar tests.
void HalveLevel(const PieceLevel& level, bool last, LevelHalves& halves)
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
    const int lastMask = last ? 0xF : 0;
    for (uint32_t i = 0; i < level.Count; i += 4) {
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
        _mm_store_ps(halves.Ax + i, ax);
        _mm_store_ps(halves.Ay + i, ay);
        _mm_store_ps(halves.ABx + i, abx);
        _mm_store_ps(halves.ABy + i, aby);
        _mm_store_ps(halves.Mx + i, mx);
        _mm_store_ps(halves.My + i, my);
        _mm_store_ps(halves.BCx + i, bcx);
        _mm_store_ps(halves.BCy + i, bcy);
        _mm_store_ps(halves.Cx + i, cx);
        _mm_store_ps(halves.Cy + i, cy);
        const __m128 probe = _mm_mul_ps(_mm_mul_ps(mx, zero), my);
        const __m128 dx = _mm_sub_ps(x3, x0), dy = _mm_sub_ps(y3, y0);
        const __m128 length = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const __m128 far = _mm_or_ps(_mm_cmpge_ps(distance(x1, y1, x0, y0, dx, dy, length), tolerance),
                                     _mm_cmpge_ps(distance(x2, y2, x0, y0, dx, dy, length), tolerance));
        const int line = (~_mm_movemask_ps(far) & 0xF) | _mm_movemask_ps(_mm_cmpunord_ps(probe, probe)) | lastMask;
        halves.Line[i] = uint8_t(line & 1);
        halves.Line[i + 1] = uint8_t((line >> 1) & 1);
        halves.Line[i + 2] = uint8_t((line >> 2) & 1);
        halves.Line[i + 3] = uint8_t((line >> 3) & 1);
    }
}
#else
void HalveLevel(const PieceLevel& level, bool last, LevelHalves& halves)
{
    for (uint32_t i = 0; i < level.Count; ++i) {
        const float x0 = level.X0[i], y0 = level.Y0[i], x1 = level.X1[i], y1 = level.Y1[i];
        const float x2 = level.X2[i], y2 = level.Y2[i], x3 = level.X3[i], y3 = level.Y3[i];
        const float ax = (x0 + x1) * 0.5f, ay = (y0 + y1) * 0.5f;
        const float bx = (x1 + x2) * 0.5f, by = (y1 + y2) * 0.5f;
        const float cx = (x2 + x3) * 0.5f, cy = (y2 + y3) * 0.5f;
        const float abx = (ax + bx) * 0.5f, aby = (ay + by) * 0.5f;
        const float bcx = (bx + cx) * 0.5f, bcy = (by + cy) * 0.5f;
        const float mx = (abx + bcx) * 0.5f, my = (aby + bcy) * 0.5f;
        halves.Ax[i] = ax;
        halves.Ay[i] = ay;
        halves.ABx[i] = abx;
        halves.ABy[i] = aby;
        halves.Mx[i] = mx;
        halves.My[i] = my;
        halves.BCx[i] = bcx;
        halves.BCy[i] = bcy;
        halves.Cx[i] = cx;
        halves.Cy[i] = cy;
        const float probe = mx * 0.0f * my;
        halves.Line[i] = uint8_t(last | (probe != probe) | NearChord(x0, y0, x1, y1, x2, y2, x3, y3));
    }
}
#endif

// The same pieces as the depth-first halving, in the same order: a piece is
// a line when it is flat, its midpoint is not finite or the depth is used
// up, with the very same arithmetic, decided for a whole level at once so
// that no branch hangs on the outcome. Each line's end is filed under its
// place among the 2^depth pieces of a full halving, read back in order.
bool FlattenLevelOrder(PathContour& contour, const float points[8], uint32_t depth)
{
    PieceLevel levels[2];
    LevelHalves halves;
    float endX[LevelOrderPieces + 1], endY[LevelOrderPieces + 1];
    uint8_t present[LevelOrderPieces + 1];
    std::memset(present, 0, sizeof(present));

    PieceLevel* current = &levels[0];
    PieceLevel* next = &levels[1];
    current->X0[0] = points[0];
    current->Y0[0] = points[1];
    current->X1[0] = points[2];
    current->Y1[0] = points[3];
    current->X2[0] = points[4];
    current->Y2[0] = points[5];
    current->X3[0] = points[6];
    current->Y3[0] = points[7];
    current->Index[0] = 0;
    current->Count = 1;
    for (uint32_t level = 0; current->Count > 0; ++level) {
        const bool last = level == depth;
        HalveLevel(*current, last, halves);
        const uint32_t shift = depth - level;
        uint32_t split = 0;
        for (uint32_t i = 0; i < current->Count; ++i) {
            const uint32_t index = current->Index[i];
            const bool line = halves.Line[i] != 0;
            const uint32_t place = line ? ((index + 1) << shift) - 1 : LevelOrderPieces;
            endX[place] = current->X3[i];
            endY[place] = current->Y3[i];
            present[place] = 1;
            const uint32_t first = split, second = split + 1;
            next->X0[first] = current->X0[i];
            next->Y0[first] = current->Y0[i];
            next->X1[first] = halves.Ax[i];
            next->Y1[first] = halves.Ay[i];
            next->X2[first] = halves.ABx[i];
            next->Y2[first] = halves.ABy[i];
            next->X3[first] = halves.Mx[i];
            next->Y3[first] = halves.My[i];
            next->Index[first] = 2 * index;
            next->X0[second] = halves.Mx[i];
            next->Y0[second] = halves.My[i];
            next->X1[second] = halves.BCx[i];
            next->Y1[second] = halves.BCy[i];
            next->X2[second] = halves.Cx[i];
            next->Y2[second] = halves.Cy[i];
            next->X3[second] = current->X3[i];
            next->Y3[second] = current->Y3[i];
            next->Index[second] = 2 * index + 1;
            split += line ? 0 : 2;
        }
        next->Count = split;
        PieceLevel* done = current;
        current = next;
        next = done;
    }

    // The piece ending the curve is always a line, so the place of every
    // write below is within the room, present or not.
    const uint32_t places = 1u << depth;
    ContourPoint* out = contour.Points.ReserveBack(places);
    if (!out)
        return false;
    uint32_t written = 0;
    for (uint32_t place = 0; place < places; ++place) {
        out[written] = ContourPoint{endX[place], endY[place], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0};
        written += present[place];
    }
    return contour.Points.CommitBack(written);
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
