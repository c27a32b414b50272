/*
 * Builds small WebM byte streams for the demuxer tests from the Element, UintElement, Concat and
 * related helpers of MediaBytes.h. Each function returns the complete bytes of one element with
 * its children already nested, so tests compose files by concatenation and compute offsets from
 * sizes. Timecodes, positions and payloads come from the caller; the block helpers assume one-byte
 * track numbers and small frame sizes.
 */
#pragma once

#include "MediaBytes.h"

#include <cstring>

// Small hand-made WebM streams.
namespace sondrel::testing {

// Copies the IEEE bit pattern of the double and writes it as 8 big-endian bytes, the form an EBML
// float takes.
inline Bytes Double(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return BigEndian(bits, 8);
}

inline Bytes EbmlHeader()
{
    return Element(0x1A45DFA3,
                   Concat({ Element(0x4282, Text("webm")), UintElement(0x4287, 4, 1), UintElement(0x4285, 2, 1) }));
}

inline Bytes Seek(uint32_t id, uint64_t position)
{
    return Element(0x4DBB, Concat({ Element(0x53AB, BigEndian(id, 4)), UintElement(0x53AC, position) }));
}

inline Bytes Info(double durationMs)
{
    // A scale of 1000000 written in three bytes; with it, a duration of 2500 is reported as 2.5
    // seconds in the tests.
    return Element(0x1549A966, Concat({ UintElement(0x2AD7B1, 1000000, 3), Element(0x4489, Double(durationMs)) }));
}

inline Bytes VideoTrackEntry(uint64_t number, const char* codec)
{
    // The track UID is 100 plus the track number; the picture is 320 by 240.
    return Element(0xAE, Concat({ UintElement(0xD7, number, 1), UintElement(0x73C5, 100 + number, 2),
                                  UintElement(0x83, 1, 1), Element(0x86, Text(codec)),
                                  Element(0xE0, Concat({ UintElement(0xB0, 320, 2), UintElement(0xBA, 240, 2) })) }));
}

inline Bytes AudioTrackEntry(uint64_t number, const Bytes& codecPrivate)
{
    return Element(0xAE,
                   Concat({ UintElement(0xD7, number, 1), UintElement(0x73C5, 100 + number, 2), UintElement(0x83, 2, 1),
                            Element(0x86, Text("A_VORBIS")), Element(0x63A2, codecPrivate),
                            Element(0xE1, Concat({ Element(0xB5, Double(48000)), UintElement(0x9F, 2, 1) })) }));
}

inline Bytes SubtitleTrackEntry(uint64_t number)
{
    return Element(0xAE, Concat({ UintElement(0xD7, number, 1), UintElement(0x73C5, 100 + number, 2),
                                  UintElement(0x83, 0x11, 1), Element(0x86, Text("S_TEXT/UTF8")) }));
}

// The track goes into a one-byte size-coded number behind the 0x80 marker, so only tracks up to
// 126 fit; a negative timecode keeps its 16-bit two's-complement bits.
inline Bytes BlockHeader(uint64_t track, int16_t timecode, uint8_t flags)
{
    return Concat({ U8(0x80 | track), U16(uint16_t(timecode)), U8(flags) });
}

inline Bytes SimpleBlock(uint64_t track, int16_t timecode, bool key, const Bytes& data)
{
    return Element(0xA3, Concat({ BlockHeader(track, timecode, key ? 0x80 : 0), data }));
}

// An element with a one-byte size (payloads below 127 bytes).
inline Bytes ShortElement(uint8_t id, const Bytes& payload)
{
    return Concat({ U8(id), U8(0x80 | payload.size()), payload });
}

enum class Lacing : uint8_t { Xiph = 0x02, Fixed = 0x04, Ebml = 0x06 };

// Two frames of the same size in one SimpleBlock with the given lacing.
inline Bytes LacedSimpleBlock(Lacing lacing, bool shortHeader, uint64_t track, int16_t timecode, const Bytes& first,
                              const Bytes& second)
{
    // Xiph lacing stores the first size as one plain byte, EBML lacing as the one-byte coded
    // number 0x80 | size, and fixed lacing stores none; the last frame's size always follows from
    // what remains.
    Bytes sizes;
    if (lacing == Lacing::Xiph)
        sizes = U8(first.size());
    else if (lacing == Lacing::Ebml)
        sizes = U8(0x80 | first.size());
    const Bytes body =
        Concat({ BlockHeader(track, timecode, uint8_t(0x80 | uint8_t(lacing))), U8(1), sizes, first, second });
    return shortHeader ? ShortElement(0xA3, body) : Element(0xA3, body);
}
inline Bytes BlockMore(const Bytes& alpha)
{
    return Element(0xA6, Concat({ UintElement(0xEE, 1, 1), Element(0xA5, alpha) }));
}

inline Bytes BlockGroup(uint64_t track, int16_t timecode, const Bytes& data, std::initializer_list<Bytes> mores,
                        bool reference = false)
{
    Bytes group = Element(0xA1, Concat({ BlockHeader(track, timecode, 0), data }));
    if (mores.size() > 0) {
        Bytes additions;
        for (const Bytes& more : mores)
            Append(additions, more);
        Append(group, Element(0x75A1, additions));
    }
    if (reference)
        Append(group, UintElement(0xFB, 1, 1));
    return Element(0xA0, group);
}

inline Bytes Cluster(uint64_t timecode, const Bytes& blocks, int timecodeBytes = 2)
{
    // The timecode takes two bytes by default; the five-byte test passes 5 for a value above 32
    // bits.
    return Element(0x1F43B675, Concat({ UintElement(0xE7, timecode, timecodeBytes), blocks }));
}

inline Bytes CuePointElement(uint64_t time, uint64_t track, uint64_t clusterPosition)
{
    // The time is written in two bytes and the cluster position in four, the position counted from
    // the segment data start as the cue test expects.
    return Element(
        0xBB,
        Concat({ UintElement(0xB3, time, 2),
                 Element(0xB7, Concat({ UintElement(0xF7, track, 1), UintElement(0xF1, clusterPosition, 4) })) }));
}

inline Bytes Segment(const Bytes& children)
{
    return Element(0x18538067, children);
}

} // namespace sondrel::testing
