#pragma once

#include "support/FrameFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirzel::testing {

// The read-backs of one test, in order, held at its end to OpenGL's
// read-backs of the same test on llvmpipe (kept in fixtures/read-backs,
// one file per test): the back ends agree within 2/255 everywhere, edges
// included. MIRZEL_RECORD_LIBRARY_FRAMES=1 on the Linux OpenGL programs
// records them anew. Idle until started.
class RecordedReadBacks {
public:
    void Start();
    void Keep(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height);
    // Compares (or records); a mismatch names the test, the read-back and
    // the pixel.
    void Finish();

private:
    bool m_Started = false;
    std::string m_Name;
    std::vector<FrameFixture> m_Frames;
};

// Whether this run records OpenGL's read-backs instead of comparing.
bool RecordingReadBacks();

} // namespace mirzel::testing
