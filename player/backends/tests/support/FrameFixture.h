#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirzel::testing {

// An RGBA8 frame kept as text: "width height", then one "count rrggbbaa"
// line per run of equal pixels, rows top first.
struct FrameFixture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;
};

bool ReadFrameFixture(const std::string& path, FrameFixture& frame);
bool WriteFrameFixture(const std::string& path, const FrameFixture& frame);

// Several frames in one file, one after the other in the form above.
bool ReadFrameFixtures(const std::string& path, std::vector<FrameFixture>& frames);
bool WriteFrameFixtures(const std::string& path, const std::vector<FrameFixture>& frames);

} // namespace mirzel::testing
