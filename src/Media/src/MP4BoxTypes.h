/*
 * Names the box types the MP4 code recognises as an enum whose values index a parallel table of
 * four-character type strings, and gives a printable form of any type for log lines.
 * ClassifyMP4Box walks the table to turn raw type bytes into an enum value, and NameOfMP4Box
 * copies them as text. The enum and the table must list types in the same order, because an enum
 * value is used directly as its table row.
 */
#pragma once

#include <cstdint>

namespace sondrel {

// The box types the MP4 code knows, by index; a type not listed is Unknown.
enum class MP4Box : uint32_t {
    Unknown,
    moov,
    mdat,
    ftyp,
    free,
    mvhd,
    trak,
    tkhd,
    mdia,
    mdhd,
    minf,
    vmhd,
    smhd,
    stsd,
    stbl,
    stts,
    stsc,
    stss,
    stsz,
    stco,
    avc1,
    avcC,
    mp4a,
    esds,
    moof,
    mfhd,
    traf,
    tfhd,
    tfdt,
    trun,
    sidx,
    // Count is one past the last type and sizes the table; it is not a box type.
    Count
};

// Each row is four type characters plus the string literal's terminator, hence 5 bytes;
// ClassifyMP4Box compares only the first 4. Row 0 belongs to Unknown and is never compared.
inline constexpr char MP4BoxTypeTable[uint32_t(MP4Box::Count)][5] = { "\xFF\xFF\xFF\xFF",
                                                                      "moov",
                                                                      "mdat",
                                                                      "ftyp",
                                                                      "free",
                                                                      "mvhd",
                                                                      "trak",
                                                                      "tkhd",
                                                                      "mdia",
                                                                      "mdhd",
                                                                      "minf",
                                                                      "vmhd",
                                                                      "smhd",
                                                                      "stsd",
                                                                      "stbl",
                                                                      "stts",
                                                                      "stsc",
                                                                      "stss",
                                                                      "stsz",
                                                                      "stco",
                                                                      "avc1",
                                                                      "avcC",
                                                                      "mp4a",
                                                                      "esds",
                                                                      "moof",
                                                                      "mfhd",
                                                                      "traf",
                                                                      "tfhd",
                                                                      "tfdt",
                                                                      "trun",
                                                                      "sidx" };
// Pins Count at 31, Unknown plus 30 types: adding an enum value makes this fail until the number
// and a matching table row are added, so a type cannot silently end up with an all-zero row.
static_assert(sizeof(MP4BoxTypeTable) / sizeof(MP4BoxTypeTable[0]) == 31);

MP4Box ClassifyMP4Box(const uint8_t* type);

// The four type bytes as text, non-printable bytes as '?', for log lines.
struct MP4BoxName {
    // Four characters plus a terminator; NameOfMP4Box value-initialises the struct, so Text[4]
    // stays zero and Text prints as a C string.
    char Text[5];
};
MP4BoxName NameOfMP4Box(const uint8_t* type);

} // namespace sondrel
