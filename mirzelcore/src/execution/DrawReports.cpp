/*
 * Reports of the drawing passes. Each one sends a fixed message at a fixed severity to the library
 * logger, with any float or signed numbers first formatted into small stack buffers, and returns
 * the logger's result.
 */
#include "execution/DrawReports.h"

#include "logging/LibraryLogger.h"

#include <cstdio>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// A float as a stream prints it by default (six significant digits).
struct FloatText {
    // 32 bytes holds any %g text of a float, whose longest forms such as -1.17549e-38 take about a
    // dozen characters.
    char Text[32];
    // Floats reach snprintf as double anyway; %g keeps six significant digits and drops trailing
    // zeros, so 100.5 prints as 100.5 and 64.0 as 64.
    explicit FloatText(float value) { std::snprintf(Text, sizeof(Text), "%g", double(value)); }
};

struct SignedText {
    // 16 bytes fits the longest int32 text, -2147483648, which needs 12 bytes with its terminator.
    char Text[16];
    explicit SignedText(int32_t value) { std::snprintf(Text, sizeof(Text), "%d", int(value)); }
};

const char* Status(bool found)
{
    // Each status carries its own leading space and trailing separator, so it sits between one id
    // and the next without extra parts.
    return found ? " OK; " : " MISSING; ";
}

} // namespace

bool ReportMissingYuvTextures(uint32_t yId, bool yFound, uint32_t uId, bool uFound, uint32_t vId, bool vFound)
{
    // The three ids are passed as unsigned integers; only the found flags become text.
    return LibraryLogger::LogParts(Logging::Error, "Missing texture(s) for rendering: ", yId, Status(yFound), uId,
                                   Status(uFound), vId, Status(vFound));
}

bool ReportMissingTessellatedPath(uint32_t pathId)
{
    return LibraryLogger::LogParts(Logging::Warning, "Unable to find tessellated path with id ", pathId);
}

bool ReportBlurRadiusClamped(float clampedRadius, float requestedRadius)
{
    // Both radii are turned into text before the call, so the message shows them in the %g form.
    const FloatText clamped(clampedRadius);
    const FloatText requested(requestedRadius);
    return LibraryLogger::LogParts(Logging::Warning, "Maximum blur radius exceeded! Clamping to: ", clamped.Text,
                                   "px. Requested: ", requested.Text, "px.");
}

bool ReportClipMaskTextureFailure()
{
    return LibraryLogger::Log(Logging::Error, "Unable to allocate texture for clipping mask");
}

bool ReportMissingLayerBatch()
{
    return LibraryLogger::Log(Logging::Error, "Unable to find layer to draw in batches! Aborting draw!");
}

bool ReportBlurScratchFailure()
{
    // Logged at assert-failure severity, unlike the clip mask texture failure, which is logged as
    // an error.
    return LibraryLogger::Log(Logging::AssertFailure, "Unable to allocate scratch texture for blur (full size)!");
}

bool ReportUnsupportedSublayerShader(int32_t shaderType)
{
    // The shader type is printed as signed decimal, so a negative type keeps its minus sign.
    const SignedText type(shaderType);
    return LibraryLogger::LogParts(Logging::Error, "Trying to draw a sublayer with unsupported type of shader (",
                                   type.Text, ")");
}

bool ReportUnsupportedSimpleSublayerShader(int32_t shaderType)
{
    const SignedText type(shaderType);
    return LibraryLogger::LogParts(Logging::Error, "Trying to draw a simple sublayer with unsupported type of shader (",
                                   type.Text, ")");
}

bool ReportSublayerWithoutCompositionId()
{
    // Logged at assert-failure severity, like the other scratch and composition failures here.
    return LibraryLogger::Log(Logging::AssertFailure,
                              "Cannot draw sublayer that requires composition without composition ID!");
}

bool ReportPatternMemoryShortage()
{
    return LibraryLogger::Log(Logging::Warning,
                              "Not enough memory for generated pattern! Only part of it will be drawn!");
}

bool ReportMissingTypeface(uint32_t typefaceId)
{
    return LibraryLogger::LogParts(
        Logging::Error, "Unable to find typeface requested in draw command. Typeface requested: ", typefaceId);
}

bool ReportBlendModeScratchFailure()
{
    return LibraryLogger::Log(Logging::AssertFailure,
                              "Unable to allocate scratch texture for drawing sublayer with blend mode!");
}

bool ReportUnknownRecordedCommand()
{
    return LibraryLogger::Log(Logging::Error,
                              "Encountered unknown recorded command - aborting command buffer execution!");
}

bool ReportErrorText(const char* text)
{
    // The caller's text is the whole message, sent as the only part at assert-failure severity.
    return LibraryLogger::LogParts(Logging::AssertFailure, text);
}

bool ReportSublayerWithoutCompositor(int severity)
{
    // The only report here whose severity comes from the caller rather than being fixed.
    return LibraryLogger::Log(severity,
                              "Cannot draw sublayer (with shader) that requires composition without compositor!");
}

bool ReportGeometryBufferNotMapped()
{
    return LibraryLogger::Log(Logging::Error,
                              "Vertex/Index buffer not mapped for copying draw data! Rendering will have errors!");
}

bool ReportInvalidBufferImageTarget()
{
    return LibraryLogger::Log(Logging::Error,
                              "Invalid RT for buffer image. Buffer images should be created with IMP_RenderSurface");
}

bool ReportImageNotLoaded()
{
    return LibraryLogger::Log(
        Logging::Warning, "Trying to render an image with id that is not loaded. Skipping simple sublayer rendering.");
}

bool ReportMaskingNonPremultipliedImage()
{
    return LibraryLogger::Log(
        Logging::Error,
        "Masking an image that uses non-premultiplied alpha is not supported! Please re-encode the image!");
}

bool ReportNullUserTargetCommands()
{
    // A warning only; drawing goes on after it is reported.
    return LibraryLogger::Log(Logging::Warning, "The user render target is set to NULL but there are rendering "
                                                "commands targeting it. Expect errors during rendering.");
}

} // namespace mirzel
