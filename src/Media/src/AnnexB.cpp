/*
 * Converts an H.264 frame whose NAL units carry big-endian length prefixes into start-code form,
 * putting the SPS and PPS from the decoder config in front. AnnexBRoom sizes the destination
 * first, and ConvertAVCCToAnnexB then fills it. The estimate counts parameter sets before trimming
 * and adds a spare byte for some unit types, so it can exceed what is written.
 */
#include "AnnexB.h"

#include <cstring>

namespace sondrel {
namespace {

// Reads big-endian; callers first check that lengthSize bytes remain.
uint64_t ReadUnitLength(const uint8_t* bytes, uint8_t lengthSize)
{
    uint64_t length = 0;
    for (uint8_t i = 0; i < lengthSize; ++i)
        length = (length << 8) | bytes[i];
    return length;
}

// Trailing zero bytes are dropped from a parameter set, and a set of only zeros trims to 0, which
// makes the write fail.
uint32_t TrimmedLength(const HostArray<uint8_t>& set)
{
    uint32_t length = set.Size();
    while (length > 0 && set[length - 1] == 0)
        --length;
    return length;
}

bool WriteParameterSets(const AVCDecoderConfig& config, uint8_t* destination, uint64_t room, uint64_t& written)
{
    for (const auto* sets : { &config.SequenceParameterSets, &config.PictureParameterSets }) {
        for (const HostArray<uint8_t>& set : *sets) {
            const uint32_t length = TrimmedLength(set);
            // written never exceeds room, so the subtraction cannot wrap.
            if (length == 0 || room - written < 4 + uint64_t(length))
                return false;
            static const uint8_t kStartCode[] = { 0, 0, 0, 1 };
            std::memcpy(destination + written, kStartCode, 4);
            std::memcpy(destination + written + 4, set.Data(), length);
            written += 4 + uint64_t(length);
        }
    }
    return true;
}

} // namespace

uint64_t AnnexBRoom(const uint8_t* source, uint64_t length, const AVCDecoderConfig& config)
{
    uint64_t room = 0;
    for (const auto* sets : { &config.SequenceParameterSets, &config.PictureParameterSets }) {
        for (const HostArray<uint8_t>& set : *sets)
            room += 4 + uint64_t(set.Size());
    }
    const uint8_t lengthSize = config.LengthSize;
    uint64_t position = 0;
    bool first = true;
    while (length - position >= lengthSize) {
        const uint64_t unit = ReadUnitLength(source + position, lengthSize);
        position += lengthSize;
        if (unit == 0 || unit > length - position)
            break;
        const uint8_t type = source[position] & 31;
        // Example: one 8-byte SPS, one 4-byte PPS and units of 10 and 5 bytes give 12 + 8 + 14 + 8
        // = 42, plus 1 for each unit of the listed types.
        room += unit + 3 + (first ? 1 : 0) + (((type >= 6 && type <= 9) || (type >= 14 && type <= 18)) ? 1 : 0);
        first = false;
        position += unit;
    }
    return room;
}

bool ConvertAVCCToAnnexB(const uint8_t* source, uint64_t length, const AVCDecoderConfig& config, uint8_t* destination,
                         uint64_t& room)
{
    const uint64_t capacity = room;
    room = 0;
    const uint8_t lengthSize = config.LengthSize;
    if (length == 0 || capacity == 0 || lengthSize == 0)
        return false;
    uint64_t position = 0;
    uint64_t written = 0;
    bool first = true;
    while (length - position >= lengthSize) {
        const uint64_t unit = ReadUnitLength(source + position, lengthSize);
        position += lengthSize;
        // A zero length ends the frame as a success; if it is the first unit, nothing has been
        // written, not even the parameter sets.
        if (unit == 0) {
            room = written;
            return true;
        }
        if (unit > length - position)
            return false;
        if (first && !WriteParameterSets(config, destination, capacity, written))
            return false;
        const uint64_t needed = unit + 3 + (first ? 1 : 0);
        if (capacity - written < needed)
            return false;
        if (first)
            destination[written++] = 0;
        destination[written++] = 0;
        destination[written++] = 0;
        destination[written++] = 1;
        std::memcpy(destination + written, source + position, unit);
        written += unit;
        position += unit;
        first = false;
        if (position == length) {
            room = written;
            return true;
        }
    }
    // Fewer than lengthSize bytes left over fail the frame, and room stays 0.
    return false;
}

} // namespace sondrel
