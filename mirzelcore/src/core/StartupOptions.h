#pragma once

#include "base/LibrarySettings.h"

#include <cstdint>

namespace mirzel {

// What the option string of RenderingLibraryParams asks for; lives only
// during start-up.
struct StartupOptions {
    uint8_t UseLegacyFontLoading = 0;
    uint8_t AllowGPUHeavyFillPathAlgorithm = 0;
    uint8_t DisableSimpleSublayers = 0;
    uint8_t CommandBufferDuplicateCheck = 1;
    uint8_t DisableSDFonGPU = 0;
    uint8_t EightBitGPUSDFTextures = 0;
    uint8_t RedrawGlyphs = 0;
    uint8_t Trace = 0;
    uint8_t EnableAAClipping = 0;
    uint8_t EnableOwnClipping = 0;
    uint8_t ForceSRGBColors = 0;
    uint8_t ForceLinearColors = 0;
    uint8_t DisableScratchTextureReinit = 0;
    uint8_t EnablePathBuffersCache = 0;
    uint32_t SdfTextSizeThreshold = 10;
    int32_t MaxBlurRadiusSize = 94;
    uint32_t SdfCharacterSize = 52;
    uint32_t SdfSpread = 9;
    uint32_t ScratchAtlasSize = 768;
    uint32_t MtrMessagesBufferBytes = 0;
    uint32_t PathBuffersCacheCapacity = 32768;
    uint32_t PathBuffersCacheRingBufferSize = 4;

    // Defaults, with the library-wide values that persist across runs.
    static StartupOptions FromCurrentSettings(const LibrarySettings& settings);

    // 2 with "--forceSRGBColors", else 1 with "--forceLinearColors", else 0.
    uint32_t ColorMode() const;

    bool operator==(const StartupOptions&) const = default;
};

// Splits `options` at blanks (no quoting) and applies each token; null or
// empty leaves `out` as it is. Unknown tokens are ignored.
void ParseStartupOptions(const char* options, StartupOptions& out);

inline constexpr int32_t MinimumBlurRadiusSize = 24;

// Applies the requested blur maximum to `currentMaximum`, warning about
// values outside [24, currentMaximum].
int32_t LimitMaxBlurRadiusSize(int32_t requested, int32_t currentMaximum);

} // namespace mirzel
