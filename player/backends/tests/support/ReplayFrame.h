#pragma once

#include <mirzel/CommandBuffer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mirzel {
class LibraryImpl;
class SceneImpl;
} // namespace mirzel

namespace mirzel::testing {

// The frame the replay tests capture and replay, 160 x 96: rectangles (one
// translucent), a gradient, an image drawn scaled, a path, distance-field
// text in a font file and text in a glyph-table typeface.
constexpr uint32_t ReplayFrameWidth = 160;
constexpr uint32_t ReplayFrameHeight = 96;

struct ReplayFrame {
    uint32_t Image = 0;
    uint32_t Atlas = 0;
    int32_t FontFile = -1; // -1 when the font file cannot be read
    uint32_t Described = 0;
};

// Creates the frame's image and glyph atlas through `scene` (executed there,
// so that a capture reads them back) and its two typefaces, one from the
// font file at `fontPath` (kept read for the process's life).
bool PrepareReplayFrame(LibraryImpl& library, SceneImpl& scene, const std::string& fontPath, ReplayFrame& frame);
// Records the frame, a transparent clear first, into `buffer`.
void RecordReplayFrame(CommandBuffer& buffer, SceneImpl& scene, const ReplayFrame& frame);

std::vector<uint8_t> ReadBinaryFile(const std::string& path);
bool WriteBinaryFile(const std::string& path, const uint8_t* data, size_t size);

// Captures kept as fixtures are mostly zeros (textures read back whole):
// stored as {u32 zero count, u32 literal count, literal bytes} runs.
std::vector<uint8_t> PackZeroRuns(const std::vector<uint8_t>& bytes);
// False when the runs do not add up.
bool UnpackZeroRuns(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes);

} // namespace mirzel::testing
