#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Hand-made container bytes for the tests: MP4 boxes and EBML elements.
namespace sondrel::testing {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        Append(out, part);
    return out;
}

inline Bytes BigEndian(uint64_t value, int bytes)
{
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
    return out;
}

inline Bytes U8(uint64_t v)
{
    return BigEndian(v, 1);
}
inline Bytes U16(uint64_t v)
{
    return BigEndian(v, 2);
}
inline Bytes U32(uint64_t v)
{
    return BigEndian(v, 4);
}
inline Bytes U64(uint64_t v)
{
    return BigEndian(v, 8);
}
inline Bytes Zeros(size_t count)
{
    return Bytes(count, 0);
}
inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// count bytes counting up from first.
inline Bytes Filled(size_t count, uint8_t first)
{
    Bytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t(first + i);
    return out;
}

inline uint32_t ReadBigEndian(const Bytes& bytes, size_t at)
{
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           bytes[at + 3];
}

// An MP4 box: 32-bit size, four-character type, payload.
inline Bytes Box(const char* type, const Bytes& payload)
{
    Bytes out = U32(payload.size() + 8);
    out.insert(out.end(), type, type + 4);
    Append(out, payload);
    return out;
}

// A full box: version and 24 bits of flags before the payload.
inline Bytes FullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& payload)
{
    return Box(type, Concat({ U8(version), BigEndian(flags, 3), payload }));
}

// An EBML element with its ID bytes as written and an 8-byte size.
inline Bytes Element(uint32_t id, const Bytes& payload)
{
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0 || shift == 0)
            out.push_back(uint8_t(id >> shift));
    }
    out.push_back(0x01);
    Append(out, BigEndian(payload.size(), 7));
    Append(out, payload);
    return out;
}

inline Bytes UintElement(uint32_t id, uint64_t value, int bytes = 8)
{
    return Element(id, BigEndian(value, bytes));
}

} // namespace sondrel::testing
