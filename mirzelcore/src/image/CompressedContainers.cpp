#include "image/CompressedContainers.h"

#include "logging/LibraryLogger.h"

#include <cstring>

namespace mirzel {
namespace {

constexpr uint8_t AstcMagic[4] = {0x13, 0xAB, 0xA1, 0x5C};
constexpr uint8_t Ktx11Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t Ktx20Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

bool StartsWith(const uint8_t* data, const void* magic, size_t length)
{
    return std::memcmp(data, magic, length) == 0;
}

const char* KindName(ContainerKind kind)
{
    switch (kind) {
    case ContainerKind::DDS:
        return "DDS";
    case ContainerKind::ASTC:
        return "ASTC";
    case ContainerKind::PKM:
        return "PKM";
    case ContainerKind::KTX:
        return "KTX";
    case ContainerKind::KTX2:
        return "KTX2";
    case ContainerKind::None:
        break;
    }
    return "Unknown";
}

} // namespace

ContainerKind DetectContainer(const uint8_t* data, uint32_t size, bool withAstc)
{
    if (!data || size <= 4)
        return ContainerKind::None;
    if (StartsWith(data, "DDS ", 4))
        return ContainerKind::DDS;
    if (withAstc && StartsWith(data, AstcMagic, 4))
        return ContainerKind::ASTC;
    if (size > 16 && StartsWith(data, "PKM ", 4))
        return ContainerKind::PKM;
    if (size > 64 && StartsWith(data, Ktx11Identifier, sizeof(Ktx11Identifier)))
        return ContainerKind::KTX;
    if (size > 64 && StartsWith(data, Ktx20Identifier, sizeof(Ktx20Identifier)))
        return ContainerKind::KTX2;
    return ContainerKind::None;
}

int ReadContainer(ContainerKind kind, const uint8_t*, uint32_t, ImageInfo&, void** pixels)
{
    if (pixels)
        *pixels = nullptr;
    Logging::LibraryLogger::LogParts(Logging::Error, KindName(kind), " images are not supported yet!");
    return -1;
}

} // namespace mirzel
