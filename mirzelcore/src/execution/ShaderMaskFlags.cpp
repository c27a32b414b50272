/*
 * Looks a paint type up in a 16-entry table of pipeline flag bits. A zero entry or an index of 16
 * or more logs an error and returns 0, so an unsupported type never gets the mask bit.
 */
#include "execution/ShaderMaskFlags.h"

#include "logging/LibraryLogger.h"

namespace mirzel {

uint32_t GetShaderMaskPipelineFlags(ShaderType type, int32_t maskTextureId)
{
    static constexpr uint32_t ByType[16] = {0x12, 0x22, 0x42, 0x14, 0x24, 0x44, 0x1, 0, 0, 0,
                                            0x18, 0x28, 0x48, 0x410, 0x420, 0x440};
    const uint32_t index = static_cast<uint32_t>(type);
    const uint32_t flags = index < 16 ? ByType[index] : 0;
    if (flags == 0) {
        Logging::LibraryLogger::LogError("Unsupported shader type when drawing with shader and mask!");
        return 0;
    }
    return maskTextureId != -1 ? flags | PaintFlagMask : flags;
}

} // namespace mirzel
