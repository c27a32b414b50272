/*
 * Provides the shared helpers of the COLR paint walk. It converts FreeType paint transforms into
 * Matrix4 values with the font's y axis flipped, and maps COLR composite modes to the numbers of
 * the sink's composite operators and blend modes. It also scales colours by a paint alpha and
 * premultiplies them. ColrVisitSet is a small hash set of (paint address, flag) pairs whose erased
 * nodes go on a free list that Insert reuses first. Only when that list is empty does Insert take
 * new nodes from ThreadScratchArena.
 */
#include "text/ColrPaint.h"

#include "math/Matrix4.h"
#include "memory/ThreadScratchArena.h"

#include <ft2build.h>
#include FT_COLOR_H

#include <cstring>

namespace mirzel {

namespace {


float Fixed(FT_Fixed v) { return float(v) * ColrFixedScale; }

// Starts from the default matrix and sets only the x and y translation entries.
Matrix4 Translation(float x, float y)
{
    Matrix4 m;
    m.M[3] = x;
    m.M[7] = y;
    return m;
}

// T(cx, -cy) x inner x T(-cx, cy).
Matrix4 AboutCenter(const Matrix4& inner, float cx, float cy)
{
    Matrix4 out;
    // The centre's y is negated to match the flipped axis; a point is first moved so the centre
    // sits at the origin, then inner is applied, then it is moved back.
    MultiplyMatrix4x4(out, Translation(cx, -cy), inner);
    MultiplyMatrix4x4(out, out, Translation(-cx, cy));
    return out;
}

// 64-bit FNV-1a: xor each byte into the hash, then multiply by the FNV prime.
uint64_t Fnv1a(const uint8_t* bytes, size_t count)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

// Conjugating a font-space affine by the y flip negates the xy, yx and dy terms; formats without a
// transform get the default matrix.
Matrix4 ColrPaintMatrix(const FT_COLR_Paint_& paint)
{
    Matrix4 m;
    switch (paint.format) {
    case FT_COLR_PAINTFORMAT_TRANSFORM: {
        const FT_Affine23& a = paint.u.transform.affine;
        m.M[0] = Fixed(a.xx);
        m.M[1] = -Fixed(a.xy);
        m.M[3] = Fixed(a.dx);
        m.M[4] = -Fixed(a.yx);
        m.M[5] = Fixed(a.yy);
        m.M[7] = -Fixed(a.dy);
        return m;
    }
    case FT_COLR_PAINTFORMAT_TRANSLATE:
        return Translation(Fixed(paint.u.translate.dx), -Fixed(paint.u.translate.dy));
    case FT_COLR_PAINTFORMAT_SCALE: {
        const FT_PaintScale& s = paint.u.scale;
        m.M[0] = Fixed(s.scale_x);
        m.M[5] = Fixed(s.scale_y);
        return AboutCenter(m, Fixed(s.center_x), Fixed(s.center_y));
    }
    case FT_COLR_PAINTFORMAT_ROTATE: {
        const FT_PaintRotate& r = paint.u.rotate;
        // The angle is scaled by ColrPi and negated because the y axis is flipped.
        return AboutCenter(Matrix4::MakeRotationZ(-Fixed(r.angle) * ColrPi), Fixed(r.center_x), Fixed(r.center_y));
    }
    case FT_COLR_PAINTFORMAT_SKEW: {
        const FT_PaintSkew& s = paint.u.skew;
        // Only the y skew is negated for the flip, while the x skew keeps its sign.
        return AboutCenter(Matrix4::MakeSkew(Fixed(s.x_skew_angle) * ColrPi, -Fixed(s.y_skew_angle) * ColrPi),
                           Fixed(s.center_x), Fixed(s.center_y));
    }
    default:
        return m;
    }
}

uint32_t MapColrCompositeOperator(uint32_t mode)
{
    // Each COLR composite mode maps to the sink's operator number passed to PopLayerComposite.
    switch (mode) {
    case FT_COLR_COMPOSITE_CLEAR: return 0;
    case FT_COLR_COMPOSITE_SRC: return 1;
    case FT_COLR_COMPOSITE_SRC_OVER: return 3;
    case FT_COLR_COMPOSITE_DEST_OVER: return 4;
    case FT_COLR_COMPOSITE_SRC_IN: return 5;
    case FT_COLR_COMPOSITE_DEST_IN: return 6;
    case FT_COLR_COMPOSITE_SRC_OUT: return 8;
    case FT_COLR_COMPOSITE_DEST_OUT: return 9;
    case FT_COLR_COMPOSITE_SRC_ATOP: return 10;
    case FT_COLR_COMPOSITE_DEST_ATOP: return 11;
    case FT_COLR_COMPOSITE_XOR: return 12;
    case FT_COLR_COMPOSITE_PLUS: return 7;
    default: return 2; // destination: the source is dropped
    }
}

uint32_t MapColrBlendMode(uint32_t mode)
{
    switch (mode) {
    case FT_COLR_COMPOSITE_MULTIPLY: return 1;
    case FT_COLR_COMPOSITE_SCREEN: return 2;
    case FT_COLR_COMPOSITE_OVERLAY: return 3;
    case FT_COLR_COMPOSITE_DARKEN: return 4;
    case FT_COLR_COMPOSITE_LIGHTEN: return 5;
    case FT_COLR_COMPOSITE_COLOR_DODGE: return 6;
    case FT_COLR_COMPOSITE_COLOR_BURN: return 7;
    case FT_COLR_COMPOSITE_HARD_LIGHT: return 8;
    case FT_COLR_COMPOSITE_SOFT_LIGHT: return 9;
    case FT_COLR_COMPOSITE_DIFFERENCE: return 10;
    case FT_COLR_COMPOSITE_EXCLUSION: return 11;
    case FT_COLR_COMPOSITE_HSL_HUE: return 12;
    case FT_COLR_COMPOSITE_HSL_SATURATION: return 13;
    case FT_COLR_COMPOSITE_HSL_COLOR: return 14;
    case FT_COLR_COMPOSITE_HSL_LUMINOSITY: return 15;
    // Any mode not listed above, the plain composites included, gives NoBlendMode.
    default: return NoBlendMode;
    }
}

ChannelColor ApplyColrAlpha(ChannelColor color, int32_t alpha)
{
    // Channel 0 is alpha, as PremultiplyColor shows, and the F2Dot14 alpha is scaled by 1/16384,
    // so 16384 keeps it and 8192 halves it.
    color.Channels[0] *= float(alpha) * 0.000061035156f;
    return color;
}

ChannelColor PremultiplyColor(ChannelColor color)
{
    for (int i = 1; i < 4; ++i)
        color.Channels[i] *= color.Channels[0];
    return color;
}

uint64_t ColrVisitSet::Hash(const void* paint, uint8_t rootFlag)
{
    // Hashes the 8 address bytes and xors in the flag's hash, so one paint under different flags
    // gives separate entries.
    uint8_t bytes[8] = {};
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(paint));
    std::memcpy(bytes, &address, sizeof(bytes));
    return Fnv1a(bytes, 8) ^ Fnv1a(&rootFlag, 1);
}

bool ColrVisitSet::Contains(const void* paint, uint8_t rootFlag) const
{
    // Walks the chain of the hashed bucket, matching both the address and the flag.
    for (const Node* node = m_Buckets[Hash(paint, rootFlag) % BucketCount]; node; node = node->Next) {
        if (node->Paint == paint && node->Flag == rootFlag)
            return true;
    }
    return false;
}

bool ColrVisitSet::Insert(const void* paint, uint8_t rootFlag)
{
    // Erased nodes are reused first; fresh ones come from the thread scratch arena, so a false
    // result means that allocation failed.
    Node* node = m_Free;
    if (node)
        m_Free = node->Next;
    else
        node = static_cast<Node*>(ThreadScratchArena::Allocate(sizeof(Node), alignof(Node)));
    if (!node)
        return false;
    Node*& bucket = m_Buckets[Hash(paint, rootFlag) % BucketCount];
    *node = {paint, rootFlag, bucket};
    bucket = node;
    return true;
}

void ColrVisitSet::Erase(const void* paint, uint8_t rootFlag)
{
    // Unlinks only the first matching node and puts it on the free list; an absent pair changes
    // nothing.
    for (Node** link = &m_Buckets[Hash(paint, rootFlag) % BucketCount]; *link; link = &(*link)->Next) {
        Node* node = *link;
        if (node->Paint == paint && node->Flag == rootFlag) {
            *link = node->Next;
            node->Next = m_Free;
            m_Free = node;
            return;
        }
    }
}

} // namespace mirzel
