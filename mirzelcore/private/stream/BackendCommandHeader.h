#pragma once

#include <cstdint>

namespace mirzel {

// One entry of a stream's header vector: the command type in the low 32 bits,
// the byte offset of its payload in the high 32 bits.
using BackendCommandHeader = uint64_t;

constexpr BackendCommandHeader MakeCommandHeader(uint32_t type, uint32_t payloadOffset)
{
    return uint64_t(type) | uint64_t(payloadOffset) << 32;
}

constexpr uint32_t CommandHeaderType(BackendCommandHeader header)
{
    return uint32_t(header);
}

constexpr uint32_t CommandHeaderOffset(BackendCommandHeader header)
{
    return uint32_t(header >> 32);
}

static_assert(MakeCommandHeader(9, 0x40) == 0x0000004000000009ull);

} // namespace mirzel
