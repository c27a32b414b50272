#pragma once

#include <mirzel/ImageCodec.h>

#include <cstdint>

namespace mirzel {

enum class ContainerKind { None, DDS, ASTC, PKM, KTX, KTX2 };

// Recognises a compressed GPU container by its magic. ASTC files are only
// recognised when `withAstc` is set (image information does not read them).
ContainerKind DetectContainer(const uint8_t* data, uint32_t size, bool withAstc);

// Reads a container found by DetectContainer: fills `info` and, when `pixels`
// is not null, hands out one library block with the data of every mip level.
// Returns 0, or -1 after logging why the file was refused.
int ReadContainer(ContainerKind kind, const uint8_t* data, uint32_t size, ImageInfo& info, void** pixels);

} // namespace mirzel
