/*
 * Reads and writes FrameFixture files in their run-length text form. ReadFrame and WriteFrame
 * handle one frame on an open stream; the public functions open the file and call them once or in
 * a loop. ReadFrameFixtures uses `damaged` to tell a clean end of file from a broken frame.
 */
#include "support/FrameFixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace mirzel::testing {
namespace {

// False at the end of the stream as well as on a damaged frame; `damaged`
// tells them apart.
bool ReadFrame(std::istream& file, FrameFixture& frame, bool& damaged)
{
    damaged = false;
    // A missing header is a clean end, so damaged stays false.
    if (!(file >> frame.Width >> frame.Height))
        return false;
    damaged = true;
    // Both sides are capped at 4096, so size is at most 4096 * 4096 * 4 bytes.
    if (frame.Width == 0 || frame.Height == 0 || frame.Width > 4096 || frame.Height > 4096)
        return false;
    const size_t size = size_t(frame.Width) * frame.Height * 4;
    frame.Pixels.clear();
    frame.Pixels.reserve(size);
    size_t count = 0;
    std::string hex;
    while (frame.Pixels.size() < size && file >> count >> hex) {
        unsigned value = 0;
        // A run may not pass the frame's end: a 2x2 frame with 3 pixels read allows a count of at
        // most (16 - 12) / 4 = 1.
        if (count == 0 || count > (size - frame.Pixels.size()) / 4 || hex.size() != 8 ||
            std::sscanf(hex.c_str(), "%8x", &value) != 1)
            return false;
        // The first hex byte is red: "ff000080" gives 255, 0, 0, 128.
        const uint8_t pixel[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        for (size_t i = 0; i < count; ++i)
            frame.Pixels.insert(frame.Pixels.end(), pixel, pixel + 4);
    }
    // A stream that ends before all pixels are read leaves the frame short, which counts as
    // damaged.
    damaged = frame.Pixels.size() != size;
    return !damaged;
}

bool WriteFrame(std::ostream& file, const FrameFixture& frame)
{
    const size_t count = size_t(frame.Width) * frame.Height;
    if (frame.Pixels.size() != count * 4)
        return false;
    file << frame.Width << ' ' << frame.Height << '\n';
    for (size_t start = 0; start < count;) {
        // A run grows while the next pixel equals the run's first, so pixels A A B give "2 A" and
        // then "1 B".
        size_t end = start + 1;
        while (end < count && std::memcmp(&frame.Pixels[end * 4], &frame.Pixels[start * 4], 4) == 0)
            ++end;
        char hex[9];
        const uint8_t* p = &frame.Pixels[start * 4];
        std::snprintf(hex, sizeof(hex), "%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
        file << (end - start) << ' ' << hex << '\n';
        start = end;
    }
    return bool(file);
}

} // namespace

bool ReadFrameFixture(const std::string& path, FrameFixture& frame)
{
    std::ifstream file(path);
    bool damaged = false;
    // damaged is ignored here: an empty file and a broken frame both give false.
    return ReadFrame(file, frame, damaged);
}

bool WriteFrameFixture(const std::string& path, const FrameFixture& frame)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc); // "\n" on every system
    return WriteFrame(file, frame);
}

bool ReadFrameFixtures(const std::string& path, std::vector<FrameFixture>& frames)
{
    std::ifstream file(path);
    if (!file)
        return false;
    frames.clear();
    FrameFixture frame;
    bool damaged = false;
    // ReadFrame clears Pixels and sets both sizes again, so reusing the moved-from frame is sound.
    // An empty file gives no frames and true.
    while (ReadFrame(file, frame, damaged))
        frames.push_back(std::move(frame));
    // After a broken frame, the frames read before it are still in `frames`.
    return !damaged;
}

bool WriteFrameFixtures(const std::string& path, const std::vector<FrameFixture>& frames)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc); // "\n" on every system
    for (const FrameFixture& frame : frames) {
        // Stops at the first frame whose pixel count does not match its size, with the file partly
        // written.
        if (!WriteFrame(file, frame))
            return false;
    }
    return bool(file);
}

} // namespace mirzel::testing
