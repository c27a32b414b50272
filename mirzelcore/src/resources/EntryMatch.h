#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Draw-data entries as the writer's cache compares them: one entry equals
// another when float == holds for the vector and the scalar, so 0.0 and -0.0
// match and a NaN matches nothing.

namespace mirzel {

// An entry laid out for comparison: the vector, then the scalar and three
// zero words.
struct alignas(16) EntryKey {
    float Words[8];
};

inline EntryKey MakeEntryKey(const float vector[4], float scalar)
{
    EntryKey key{};
    std::memcpy(key.Words, vector, 4 * sizeof(float));
    key.Words[4] = scalar;
    return key;
}

// The reference form.
inline bool SameEntryScalar(const EntryKey& cached, const float vector[4], float scalar)
{
    return cached.Words[0] == vector[0] && cached.Words[1] == vector[1] && cached.Words[2] == vector[2] &&
           cached.Words[3] == vector[3] && cached.Words[4] == scalar;
}

#if defined(__SSE2__)
// A query held in registers for a probe of several entries.
struct EntryQuery {
    __m128 Vector;
    __m128 Scalar; // the scalar, then three zeros

    EntryQuery(const float vector[4], float scalar)
        : Vector(_mm_loadu_ps(vector))
        , Scalar(_mm_set_ss(scalar))
    {
    }
};

// cmpeq is the same ordered comparison as ==; the zero words always match.
inline bool SameEntry(const EntryKey& cached, const EntryQuery& query)
{
    const __m128 vector = _mm_cmpeq_ps(_mm_load_ps(cached.Words), query.Vector);
    const __m128 scalar = _mm_cmpeq_ps(_mm_load_ps(cached.Words + 4), query.Scalar);
    return _mm_movemask_ps(_mm_and_ps(vector, scalar)) == 0xF;
}
#else
struct EntryQuery {
    const float* Vector;
    float Scalar;

    EntryQuery(const float vector[4], float scalar)
        : Vector(vector)
        , Scalar(scalar)
    {
    }
};

inline bool SameEntry(const EntryKey& cached, const EntryQuery& query)
{
    return SameEntryScalar(cached, query.Vector, query.Scalar);
}
#endif

} // namespace mirzel
