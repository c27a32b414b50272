#pragma once
// The bytecode container's checksum: MD5 over everything after the checksum
// field, with the container's own finishing block (bit count first).
#include <array>
#include <cstddef>
#include <cstdint>

namespace mirzel::dxbc {

// Offset of the first byte the checksum covers.
inline constexpr size_t ChecksumSkippedBytes = 20;

// Null when the container is shorter than its header; else the four words
// stored at bytes 4 to 19.
bool ComputeChecksum(const uint8_t* container, size_t size, std::array<uint32_t, 4>& checksum);

} // namespace mirzel::dxbc
