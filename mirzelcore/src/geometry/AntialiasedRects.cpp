#include "geometry/AntialiasedRects.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirzel::geometry {

// Kind 0 (e = (0, 0, coverage, 1)) and kind 6 (texture coordinates, the
// record's value) share the inset/outset rectangle.
void AntialiasedRectsScalar(const GeneratorInput& input, bool textured)
{
    StandardWriter out(input);
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    for (uint32_t i = 0; i < input.Count; ++i) {
        const TexturedQuad& q = input.Lists.Rects[input.Item + i];
        const float x0 = q.X, y0 = q.Y, x1 = q.X + q.Width, y1 = q.Y + q.Height;
        const float inX[4] = {x0 + hx, x1 - hx, x1 - hx, x0 + hx};
        const float inY[4] = {y0 + hy, y0 + hy, y1 - hy, y1 - hy};
        const float outX[4] = {x0 - hx, x1 + hx, x1 + hx, x0 - hx};
        const float outY[4] = {y0 - hy, y0 - hy, y1 + hy, y1 + hy};
        float inU[4] = {}, inV[4] = {}, outU[4] = {}, outV[4] = {};
        float e3 = 1.0f;
        if (textured) {
            e3 = input.Draw.Value;
            const bool inset = q.Width * q.Height > 0.0f;
            const float du = inset ? q.TexWidth * hx / q.Width : 0.0f;
            const float dv = inset ? q.TexHeight * hy / q.Height : 0.0f;
            const float u0 = q.U, u1 = q.U + q.TexWidth, v0 = q.V, v1 = q.V + q.TexHeight;
            const float iu[4] = {u0 + du, u1 - du, u1 - du, u0 + du};
            const float iv[4] = {v0 + dv, v0 + dv, v1 - dv, v1 - dv};
            const float ou[4] = {u0, u1, u1, u0};
            const float ov[4] = {v0, v0, v1, v1};
            for (int k = 0; k < 4; ++k) {
                inU[k] = iu[k];
                inV[k] = FlipV(input, iv[k]);
                outU[k] = ou[k];
                outV[k] = FlipV(input, ov[k]);
            }
        }
        for (int k = 0; k < 4; ++k)
            out.Vertex(inX[k], inY[k], q.Z, q.CBIndices, inU[k], inV[k], 1.0f, e3);
        for (int k = 0; k < 4; ++k)
            out.Vertex(outX[k], outY[k], q.Z, q.CBIndices, outU[k], outV[k], 0.0f, e3);
        out.Relative(AntialiasedRectIndices, 30);
        out.EndItem(8);
    }
}

#if defined(__SSE2__)
namespace {

// Every vertex is two 16-byte halves, (x, y, z, colour word) and (e0..e3),
// each put together by one shuffle from vectors that hold a corner's values
// in lanes (0, 1), (2, 1), (2, 3) or (0, 3): the corner order of the scalar
// path. The arithmetic is the scalar path's, lane by lane and operand by
// operand, without fused multiply-adds, so every bit is the same.
//
// Mapped upload memory is written here, never read. A large range goes out in
// streaming stores: whole frames of thousands of items measured faster so,
// the caches being left to the frame's processing; a buffer that stays cached
// from one generation to the next (a benchmark of generation alone) is faster
// with plain stores, and so are small ranges.

// Lanes a and b of `low`, then lanes c and d of `high`.
template <int A, int B, int C, int D> __m128 Shuffle(__m128 low, __m128 high)
{
    return _mm_shuffle_ps(low, high, A | (B << 2) | (C << 4) | (D << 6));
}

template <int Corner> __m128 CornerHalf(__m128 pairs, __m128 tail)
{
    constexpr int x = Corner == 1 || Corner == 2 ? 2 : 0;
    constexpr int y = Corner < 2 ? 1 : 3;
    return Shuffle<x, y, 0, 2>(pairs, tail);
}

template <bool Stream> void Put(float* at, __m128 value)
{
    if constexpr (Stream)
        _mm_stream_ps(at, value);
    else
        _mm_storeu_ps(at, value);
}

// Four vertices from (left, top, right, bottom) positions and values; each
// half's last two words come from lanes 0 and 2 of its tail, or the whole
// second half is `valueTail` when the values do not vary by corner.
template <bool Stream, bool Values>
void PutCorners(float* vertex, __m128 positions, __m128 zAndColor, __m128 values, __m128 valueTail)
{
    Put<Stream>(vertex + 0, CornerHalf<0>(positions, zAndColor));
    Put<Stream>(vertex + 4, Values ? CornerHalf<0>(values, valueTail) : valueTail);
    Put<Stream>(vertex + 8, CornerHalf<1>(positions, zAndColor));
    Put<Stream>(vertex + 12, Values ? CornerHalf<1>(values, valueTail) : valueTail);
    Put<Stream>(vertex + 16, CornerHalf<2>(positions, zAndColor));
    Put<Stream>(vertex + 20, Values ? CornerHalf<2>(values, valueTail) : valueTail);
    Put<Stream>(vertex + 24, CornerHalf<3>(positions, zAndColor));
    Put<Stream>(vertex + 28, Values ? CornerHalf<3>(values, valueTail) : valueTail);
}

// What stays the same for every item of a draw.
struct DrawConstants {
    __m128 Half;      // (hx, hy, hx, hy)
    __m128 InnerTail; // untextured: the whole second half; textured: (1, e3) in lanes 0 and 2
    __m128 OuterTail;
};

template <bool Textured> DrawConstants MakeDrawConstants(const GeneratorInput& input)
{
    const float hx = HalfPixel(input.Draw.ScaleX);
    const float hy = HalfPixel(input.Draw.ScaleY);
    const float e3 = Textured ? input.Draw.Value : 1.0f;
    DrawConstants c;
    c.Half = _mm_setr_ps(hx, hy, hx, hy);
    c.InnerTail = Textured ? _mm_setr_ps(1.0f, 0.0f, e3, 0.0f) : _mm_setr_ps(0.0f, 0.0f, 1.0f, e3);
    c.OuterTail = Textured ? _mm_setr_ps(0.0f, 0.0f, e3, 0.0f) : _mm_setr_ps(0.0f, 0.0f, 0.0f, e3);
    return c;
}

__m128 FlipVLanes(__m128 uv)
{
    const __m128 vLanes = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1));
    return _mm_or_ps(_mm_andnot_ps(vLanes, uv), _mm_and_ps(vLanes, _mm_sub_ps(_mm_set1_ps(1.0f), uv)));
}

// The eight vertices of one TexturedQuad (read as its eleven words). Inlined
// by force: a call per item costs as much as the item's arithmetic.
template <bool Textured, bool Flip, bool Stream>
[[gnu::always_inline]] inline void PutItem(const float* item, float* vertex, const DrawConstants& c)
{
    static_assert(sizeof(TexturedQuad) == 11 * sizeof(float));
    const __m128 xyzw = _mm_loadu_ps(item);                         // x, y, z, width
    const __m128 whuv = _mm_loadu_ps(item + 3);                     // width, height, u, v
    const __m128 tail = _mm_loadu_ps(item + 7);                     // tex width, tex height, alpha, colour word
    const __m128 box = _mm_movelh_ps(xyzw, _mm_add_ps(xyzw, whuv)); // x0, y0, x0 + width, y0 + height
    const __m128 plus = _mm_add_ps(box, c.Half);
    const __m128 minus = _mm_sub_ps(box, c.Half);
    const __m128 inner = Shuffle<0, 1, 2, 3>(plus, minus);
    const __m128 outer = Shuffle<0, 1, 2, 3>(minus, plus);
    const __m128 zAndColor = Shuffle<2, 2, 3, 3>(xyzw, tail);
    if constexpr (Textured) {
        const __m128 uvSize = _mm_loadu_ps(item + 5); // u, v, tex width, tex height
        const __m128 size = _mm_movehl_ps(uvSize, uvSize);
        __m128 uv = _mm_movelh_ps(uvSize, _mm_add_ps(_mm_movelh_ps(uvSize, uvSize), size)); // u0, v0, u1, v1
        const bool inset = item[3] * item[4] > 0.0f;
        const __m128 insetMask = _mm_castsi128_ps(_mm_set1_epi32(inset ? -1 : 0));
        const __m128 d = _mm_and_ps(_mm_div_ps(_mm_mul_ps(size, c.Half), _mm_movelh_ps(whuv, whuv)), insetMask);
        __m128 innerUV = Shuffle<0, 1, 2, 3>(_mm_add_ps(uv, d), _mm_sub_ps(uv, d));
        if constexpr (Flip) {
            innerUV = FlipVLanes(innerUV);
            uv = FlipVLanes(uv);
        }
        PutCorners<Stream, true>(vertex, inner, zAndColor, innerUV, c.InnerTail);
        PutCorners<Stream, true>(vertex + 32, outer, zAndColor, uv, c.OuterTail);
    } else {
        PutCorners<Stream, false>(vertex, inner, zAndColor, inner, c.InnerTail);
        PutCorners<Stream, false>(vertex + 32, outer, zAndColor, outer, c.OuterTail);
    }
}

// The indices of four items, 15 whole vectors, relative to the first item's
// first vertex; u16 lanes wrap as the scalar path's & 0xFFFF does.
constexpr uint32_t GroupItems = 4;
struct GroupIndexTable {
    alignas(16) uint16_t Values[GroupItems * 30];
    constexpr GroupIndexTable()
        : Values{}
    {
        for (uint32_t item = 0; item < GroupItems; ++item)
            for (uint32_t i = 0; i < 30; ++i)
                Values[item * 30 + i] = uint16_t(item * 8 + AntialiasedRectIndices[i]);
    }
};
constexpr GroupIndexTable GroupIndices;

template <bool Stream> void PutGroupIndices(uint16_t* indices, __m128i base)
{
    for (uint32_t k = 0; k < GroupItems * 30 / 8; ++k) {
        const __m128i lanes =
            _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(GroupIndices.Values + 8 * k)), base);
        if constexpr (Stream)
            _mm_stream_si128(reinterpret_cast<__m128i*>(indices + 8 * k), lanes);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + 8 * k), lanes);
    }
}

// One item's 30 indices, written in place: 24 + 4 + 2.
void PutItemIndices(uint16_t* indices, __m128i base)
{
    const auto* table = reinterpret_cast<const __m128i*>(GroupIndices.Values);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), _mm_add_epi16(_mm_load_si128(table), base));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + 8), _mm_add_epi16(_mm_load_si128(table + 1), base));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + 16), _mm_add_epi16(_mm_load_si128(table + 2), base));
    const __m128i last = _mm_add_epi16(_mm_load_si128(table + 3), base);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(indices + 24), last);
    const int32_t lastPair = _mm_cvtsi128_si32(_mm_srli_si128(last, 8));
    std::memcpy(indices + 28, &lastPair, sizeof(lastPair));
}

__m128i Broadcast(uint32_t vertex)
{
    return _mm_set1_epi16(int16_t(uint16_t(vertex & 0xFFFFu)));
}

// Streams when the vertices are 16-byte aligned and the indices reach a
// 16-byte boundary after a few items; otherwise plain unaligned stores.
template <bool Textured, bool Flip, bool Stream> void AntialiasedRectsSse2(const GeneratorInput& input)
{
    const DrawConstants c = MakeDrawConstants<Textured>(input);
    auto* vertex = reinterpret_cast<float*>(input.Vertices) + uint64_t(input.Range.FirstVertex) * 8;
    auto* indices = reinterpret_cast<uint16_t*>(input.Indices) + input.Range.FirstIndex;
    const auto* item = reinterpret_cast<const float*>(input.Lists.Rects.Data() + input.Item);
    uint32_t base = input.Range.FirstVertex;
    uint32_t i = 0;
    const auto single = [&] {
        PutItem<Textured, Flip, Stream>(item, vertex, c);
        PutItemIndices(indices, Broadcast(base));
        ++i, item += 11, vertex += 64, indices += 30, base += 8;
    };
    if constexpr (Stream) {
        while (i < input.Count && (reinterpret_cast<uintptr_t>(indices) & 15) != 0)
            single();
    }
    for (; i + GroupItems <= input.Count; i += GroupItems) {
        for (uint32_t k = 0; k < GroupItems; ++k)
            PutItem<Textured, Flip, Stream>(item + 11 * k, vertex + 64 * k, c);
        PutGroupIndices<Stream>(indices, Broadcast(base));
        item += 11 * GroupItems, vertex += 64 * GroupItems, indices += 30 * GroupItems, base += 8 * GroupItems;
    }
    while (i < input.Count)
        single();
    if constexpr (Stream)
        _mm_sfence(); // the streamed lines reach memory before the buffer is unmapped
}

template <bool Stream> void AntialiasedRectsSse2(const GeneratorInput& input, bool textured)
{
    if (!textured)
        AntialiasedRectsSse2<false, false, Stream>(input);
    else if (input.Draw.Flip)
        AntialiasedRectsSse2<true, true, Stream>(input);
    else
        AntialiasedRectsSse2<true, false, Stream>(input);
}

} // namespace

bool AntialiasedRectsVector(const GeneratorInput& input, bool textured, VectorStores stores)
{
    if (input.Count == 0)
        return true;
    const uint64_t bytes = uint64_t(input.Count) * (8 * sizeof(StandardVertex) + 30 * sizeof(uint16_t));
    const bool stream =
        stores == VectorStores::Streaming || (stores == VectorStores::BySize && bytes >= StreamFromBytes);
    // Index lines can be reached on a 16-byte boundary only from a 4-byte
    // aligned start (each item moves on by 60 bytes).
    const bool aligned = (reinterpret_cast<uintptr_t>(input.Vertices) & 15) == 0 &&
                         ((reinterpret_cast<uintptr_t>(input.Indices) + 2 * uint64_t(input.Range.FirstIndex)) & 3) == 0;
    if (stream && aligned)
        AntialiasedRectsSse2<true>(input, textured);
    else
        AntialiasedRectsSse2<false>(input, textured);
    return true;
}
#else
bool AntialiasedRectsVector(const GeneratorInput&, bool, VectorStores)
{
    return false;
}
#endif

void AntialiasedRects(const GeneratorInput& input, bool textured)
{
    if (!AntialiasedRectsVector(input, textured))
        AntialiasedRectsScalar(input, textured);
}

} // namespace mirzel::geometry
