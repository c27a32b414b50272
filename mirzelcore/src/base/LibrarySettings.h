#pragma once

#include <atomic>
#include <cstdint>

namespace mirzel {

// Library-wide switches and values: process-wide, one library at a time.
// Start-up writes them; the code that reads them does so without a lock.
// They survive Uninitialize, so a later start-up begins from what the
// previous run left.
struct LibrarySettings {
    // From the option string.
    bool AllowGPUHeavyFillPathAlgorithm = false;
    bool DisableSimpleSublayers = false;
    bool CommandBufferDuplicateCheck = true;
    bool DisableSDFonGPU = false;
    bool EightBitGPUSDFTextures = false;
    bool RedrawGlyphs = false;
    bool EnableAAClipping = false;
    bool EnableOwnClipping = false;
    // 0 as the content asks, 1 linear, 2 sRGB.
    uint32_t ColorMode = 0;
    bool DisableScratchTextureReinit = false;
    bool EnablePathBuffersCache = false;
    uint32_t PathBuffersCacheCapacity = 32768;
    uint32_t PathBuffersCacheRingBufferSize = 4;
    uint32_t SdfTextSizeThreshold = 10;
    int32_t MaxBlurRadiusSize = 94;
    uint32_t SdfCharacterSize = 52;
    uint32_t SdfSpread = 9;
    uint32_t ScratchAtlasSize = 768;

    // From RenderingLibraryParams.
    bool GlyphFeatureSwitch = false;
    bool UsePathAtlas = false;
    uint32_t PathAtlasSize = 0;
    uint32_t PathAtlasCellSize = 0;
    float PathsFactor = 2.5f;
};

LibrarySettings& GetLibrarySettings();

// GPU resources get debug names while this is on.
std::atomic<bool>& DebugNamesEnabled();

class ITracer;
// The tracer that receives trace events while tracing is on; null for none.
std::atomic<ITracer*>& LibraryTracer();

// Trace events reach the tracer only while this is on.
std::atomic<bool>& TracingEnabled();

// The tracer to report to, or null while tracing is off.
inline ITracer* ActiveTracer()
{
    if (!TracingEnabled().load(std::memory_order_relaxed))
        return nullptr;
    return LibraryTracer().load(std::memory_order_acquire);
}

} // namespace mirzel
