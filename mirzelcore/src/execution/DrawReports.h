#pragma once

#include <cstdint>

// The fixed reports of the drawing passes, one function per message with its
// severity. Each formats only when the library logger takes that severity,
// and returns true (callers decide what to skip).

namespace mirzel {

bool ReportMissingYuvTextures(uint32_t yId, bool yFound, uint32_t uId, bool uFound, uint32_t vId, bool vFound);
bool ReportMissingTessellatedPath(uint32_t pathId);
bool ReportBlurRadiusClamped(float clampedRadius, float requestedRadius);
bool ReportClipMaskTextureFailure();
bool ReportMissingLayerBatch();
bool ReportBlurScratchFailure();
bool ReportUnsupportedSublayerShader(int32_t shaderType);
bool ReportUnsupportedSimpleSublayerShader(int32_t shaderType);
bool ReportSublayerWithoutCompositionId();
bool ReportPatternMemoryShortage();
bool ReportMissingTypeface(uint32_t typefaceId);
bool ReportBlendModeScratchFailure();
bool ReportUnknownRecordedCommand();
bool ReportErrorText(const char* text);
bool ReportSublayerWithoutCompositor(int severity);
bool ReportGeometryBufferNotMapped();
bool ReportInvalidBufferImageTarget();
bool ReportImageNotLoaded();
bool ReportMaskingNonPremultipliedImage();
bool ReportNullUserTargetCommands();

} // namespace mirzel
