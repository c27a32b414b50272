#pragma once

#include <cstdint>

namespace mirzel {

class LoadedBackendCapture;

// Reads a ".buff" capture of `size` bytes. Every count, length and offset is
// checked against the bytes and every command against its stream: resource
// commands are limited to the creations a capture writes, and each stored
// buffer content must fit a buffer the capture creates. A refusal logs one
// error naming what is wrong and returns null, with nothing kept. Any thread.
LoadedBackendCapture* ParseBackendCapture(const void* data, uint64_t size);

} // namespace mirzel
