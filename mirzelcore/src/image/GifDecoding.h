#pragma once

#include "image/DecodedFrames.h"

#include <mirzel/ImageCodec.h>

#include <cstdint>

namespace mirzel {

// Every frame the decoder reads, whether skipped, kept or probed, is composed
// on the full canvas, so a call's work is counted in canvas pixels per frame
// read. A file of many tiny frames on a large canvas must not tie a thread up
// for minutes.
inline constexpr uint64_t GifPixelBudgetPerCall = 16 * MaxImagePixels;

// Decodes frames of the GIF in `bytes` (already checked against the size
// limits; `canvasPixels` is its logical screen's pixel count): skips
// `firstFrame` frames, decodes until `frames` is full, then probes for one
// more. Returns SuccessMoreFrames when the probe found a frame, Success when
// the animation ended or the probe could not read one (the frames decoded
// are kept), Failure with every frame freed when a frame up to the last one
// asked for cannot be read, memory runs out or the work would pass
// `pixelBudget` (logged). `firstFrameOut` is the animation index of the first
// frame decoded, or the frame count when the animation ends before
// `firstFrame`.
ImageDecodeResult DecodeGifFrames(const uint8_t* bytes, uint32_t size, uint64_t canvasPixels, uint32_t firstFrame,
                                  int channels, uint32_t& firstFrameOut, DecodedFrames& frames, uint64_t pixelBudget);

} // namespace mirzel
