/*
 * Glyph-loading failures are written to the library logger at the error level. Each function
 * builds one message from fixed text and the glyph id, plus an error code or typeface name where
 * it takes one. Every message except the distance-field one names the glyph.
 */
#include "text/GlyphMessages.h"

#include "logging/LibraryLogger.h"

#include <string>

namespace mirzel::GlyphLog {

using Logging::LibraryLogger;

void LogGlyphFormatMismatch(uint32_t glyph)
{
    LibraryLogger::LogParts(Logging::Error, "Couldn't load Glyph ", glyph, " with error Glyph format mismatch");
}

void LogGlyphLoadError(uint32_t glyph, int32_t error)
{
    // The numeric error code goes into the message as decimal text, e.g. -3 becomes "-3".
    const std::string code = std::to_string(error);
    LibraryLogger::LogParts(Logging::Error, "Couldn't load Glyph ", glyph, " with error ", code.c_str());
}

void LogGlyphLoadFailed(uint32_t glyph)
{
    LibraryLogger::LogParts(Logging::Error, "Unable to load glyph ", glyph);
}

void LogGlyphRenderFailed(uint32_t glyph)
{
    LibraryLogger::LogParts(Logging::Error, "Unable to render glyph ", glyph);
}

void LogGlyphLayersFailed(uint32_t glyph)
{
    LibraryLogger::LogParts(Logging::Error, "Unable to load glyph layers ", glyph);
}

void LogGlyphIndexLoadFailed(uint32_t glyph, const char* family)
{
    LibraryLogger::LogParts(Logging::Error, "Unable to load glyph at index ", glyph, " from typeface ", family);
}

void LogDistanceFieldFailed()
{
    LibraryLogger::LogError("Unable to generate DF for glyph!");
}

void LogSvgGlyph(uint32_t glyph)
{
    // This message starts with the glyph id rather than with fixed text.
    LibraryLogger::LogParts(Logging::Error, glyph, " is a SVG glyph, which are not supported.");
}

} // namespace mirzel::GlyphLog
