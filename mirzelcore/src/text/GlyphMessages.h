#pragma once

#include <cstdint>

namespace mirzel::GlyphLog {

// Glyph-loading failures, each at the error level with the glyph id.
void LogGlyphFormatMismatch(uint32_t glyph);
void LogGlyphLoadError(uint32_t glyph, int32_t error);
void LogGlyphLoadFailed(uint32_t glyph);
void LogGlyphRenderFailed(uint32_t glyph);
void LogGlyphLayersFailed(uint32_t glyph);
void LogGlyphIndexLoadFailed(uint32_t glyph, const char* family);
void LogDistanceFieldFailed();
void LogSvgGlyph(uint32_t glyph);

} // namespace mirzel::GlyphLog
