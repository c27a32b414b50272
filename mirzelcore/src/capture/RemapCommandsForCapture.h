#pragma once

#include "capture/CaptureTables.h"

#include <cstdint>

namespace mirzel {

class CaptureByteBlock;

// The tables that the writer fills in first-use order while it rewrites the
// references of each copied stream.
struct CaptureIndexTables {
    CaptureTable<int32_t> Images;
    CaptureTable<uint64_t> Shaders; // paint object addresses
    CaptureTable<uint32_t> Typefaces;
    CaptureByteBlock* Texts = nullptr;
};

enum class RemapResult : uint8_t {
    Done,
    OutOfMemory,
};

// Rewrites the live references of the first `count` records of a copied
// stream (`length` bytes in use) into capture indices. A retired or unknown
// record ends the walk after its message, leaving the rest as recorded; so
// does a record that would reach past `length`.
RemapResult RemapCommandsForCapture(uint8_t* stream, uint64_t length, uint64_t count, CaptureIndexTables& tables);

// Appends a zero-terminated text to the text block and returns its offset;
// -1 (nothing appended) for a null or empty text or when memory runs out,
// which `failed` then reports.
uint32_t AppendCaptureText(CaptureByteBlock& texts, const char* text, bool& failed);

} // namespace mirzel
