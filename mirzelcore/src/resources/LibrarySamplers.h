#pragma once

#include <mirzel/BackendTypes.h>

#include <cstdint>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;

inline constexpr uint32_t LibrarySamplerCount = 12;

// The only samplers draw code uses, in their fixed order: filter 2, 1, 0
// (linear, linear with point mips, point), each with the address-mode pairs
// clamp/clamp, wrap/wrap, clamp/wrap, wrap/clamp.
inline constexpr SamplerDesc LibrarySamplerDescs[LibrarySamplerCount] = {
    {2, 2, 2}, {2, 0, 0}, {2, 2, 0}, {2, 0, 2}, {1, 2, 2}, {1, 0, 0},
    {1, 2, 0}, {1, 0, 2}, {0, 2, 2}, {0, 0, 0}, {0, 2, 0}, {0, 0, 2},
};

// Rows of the predefined samplers draw code names directly.
inline constexpr uint32_t LinearClampSamplerIndex = 0;
inline constexpr uint32_t LinearPointMipClampSamplerIndex = 4;
inline constexpr uint32_t PointClampSamplerIndex = 8;

// A sampler as draw code asks for it: filter flag 1 selects trilinear
// filtering, 0 point; address modes 0 wrap, 2 clamp.
struct SamplingRequest {
    uint8_t FilterFlag = 0;
    int32_t AddressU = 2;
    int32_t AddressV = 2;
};

// The library's sampler table: ids -1 until created. The owner guards it
// (the library mutex while locking is on).
class LibrarySamplers {
public:
    LibrarySamplers();

    // Once until Destroy: gives every row still without an id a new sampler
    // id, appends its BRC_CreateSampler and names it.
    void Create(BackendIdCounters& ids, BackendResourceBuffer& resources);
    // Appends BRC_DestroySampler for every created sampler, sets the ids back
    // to -1 and lets the next Create make a fresh set.
    void Destroy(BackendResourceBuffer& resources);

    bool Created() const { return m_Created; }
    uint32_t Id(uint32_t index) const { return m_Ids[index]; }
    const SamplerDesc& Desc(uint32_t index) const { return m_Descs[index]; }

private:
    uint32_t m_Ids[LibrarySamplerCount];
    SamplerDesc m_Descs[LibrarySamplerCount] = {};
    bool m_Created = false;
};

// The predefined sampler's id for `request`; -1 for any value outside the
// forms above (mirror addressing included).
int32_t GetSampler(const LibrarySamplers& samplers, const SamplingRequest& request);

} // namespace mirzel
