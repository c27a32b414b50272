#pragma once

#include "capture/CaptureTables.h"
#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class CaptureReader;
class CaptureWriter;
class FontManager;

// Writes one record per typeface of `typefaces` (ids, table order): a font
// file's creation values and its bytes. False after one message (a typeface
// the manager no longer knows, one without a font file, no memory).
bool WriteCapturedTypefaces(CaptureWriter& out, const CaptureTable<uint32_t>& typefaces, FontManager* fonts);

// What a replay keeps of its typefaces: the new ids and the font bytes they
// read, which must outlive them.
struct ReplayedTypefaces {
    FontManager* Fonts = nullptr;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> Ids;
    pyq::dyn_array_vector<uint8_t*, LibraryMemory> FontBytes;

    ReplayedTypefaces() = default;
    ReplayedTypefaces(const ReplayedTypefaces&) = delete;
    ReplayedTypefaces& operator=(const ReplayedTypefaces&) = delete;
    // Removes the typefaces, then frees their bytes.
    ~ReplayedTypefaces();
};

// Makes the `count` typefaces read at `cursor` again; false after one
// message, with what was made kept in `out`.
bool ReadCapturedTypefaces(CaptureReader& cursor, uint32_t count, ReplayedTypefaces& out);

} // namespace mirzel
