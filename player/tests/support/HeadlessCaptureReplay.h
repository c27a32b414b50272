#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace playertest {

// Replays a frame capture (".rend", through a scene) or a backend capture
// (".buff", on the back end) into a width x height RGBA8 texture on a
// headless OpenGL context with a library of its own, and reads it back.
// Empty with `problem` set when any step fails or the library complains.
std::vector<uint8_t> ReplayCaptureHeadless(const std::vector<char>& bytes, bool backendCapture, uint32_t width,
                                           uint32_t height, std::string& problem);

} // namespace playertest
