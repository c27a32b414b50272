#pragma once

#include "execution/ExecutorTarget.h"
#include "recording/RecordedPathTextCommands.h"
#include "resources/PathAtlasFrame.h"
#include "resources/PrepassSpan.h"

#include <cstdint>

namespace mirzel {

// Bits 0-11: the vertex-stage block in 16-byte units; from bit 12 the
// entry's offset OR'ed with the mode, the back end's path shaders decode it.
inline constexpr uint32_t PathModeFill = 0x8000;        // filled path or wide stroke
inline constexpr uint32_t PathModeHairline = 0xE000;    // hairline
inline constexpr uint32_t PathModeHairlineEnd = 0xB000; // second part of a hairline
inline constexpr uint32_t PathModeAtlas = 0x1E000;      // atlas quad

inline constexpr uint32_t PathInstanceWord(uint32_t vertexUnits, uint32_t entry, uint32_t mode)
{
    return (vertexUnits & 0xFFFu) | (((entry & 0xFFFu) | mode) << 12);
}

// The path render method of a batch drawn from the path atlas.
inline constexpr uint8_t PathRenderMethodAtlas = 4;

// Where the path executors find a command's tessellation.
struct PathLayer {
    const PrepassSpanList* Spans = nullptr;
    uint32_t PathSource = 0;
    uint32_t TargetFormat = 0; // the layer target's pixel format
    // The frame's path atlas and the layer's buffer id its fills are found
    // by; null: atlas fills draw nothing.
    PathAtlasFrame* Atlas = nullptr;
    uint32_t BufferId = 0;
};

// Fills drawn from the path atlas: a quad per fill over its bounds grown by
// a pixel, textured with the shape's coverage in its atlas page. Fills
// whose shape the atlas does not hold are skipped.
void FillPathsFromAtlas(ExecutorTarget& target, const FillPathCommand* const* commands, uint32_t count,
                        const PathLayer& layer);

// The fills of one batch: the tessellation of the first command's path,
// one instance per colour.
void ExecuteFillPath(ExecutorTarget& target, const FillPathCommand* const* commands, uint32_t count,
                     uint8_t renderMethod, const PathLayer& layer);

// `width` is the stroke's effective width in pixels: a hairline (at most 1)
// draws its tessellation at once; a wider stroke is drawn through the
// stencil so its overlaps blend once.
void ExecuteStrokePath(ExecutorTarget& target, const StrokePathCommand& command, float width, const PathLayer& layer);

// Instances of a CPU tessellation, one per colour, in draws of up to three
// instances. `width` at most 1 draws a hairline of that width; drawn at once
// for hairlines and when asked, else merged into the pending draw. `block`,
// when given, is 48 bytes heading the pixel-stage data.
void DrawTessellatedPathInstances(ExecutorTarget& target, const RecordedColor* colors, uint32_t count,
                                  const PathBuffers& buffers, float width, bool drawNow, bool drawNowToo,
                                  const uint8_t* block);

// Three passes over a stroke's tessellation: its body marks the stencil,
// the fringe is drawn where the body is not, then the body is drawn once
// where it marked.
void DrawStrokeWithStencil(ExecutorTarget& target, const RecordedColor& color, const PathBuffers& buffers,
                           uint32_t targetFormat);

// A path tessellated for the GPU (a fan per contour, then its fringe): the
// fans wind the stencil, the fringe paints the edge outside the fill and
// the wound pixels are covered with the colour, each once. `fillRule` 0 is
// even-odd, any other non-zero; pixels outside a stencil clip stay
// untouched.
void DrawGpuTessellatedPaths(ExecutorTarget& target, const RecordedColor& color, const PathBuffers& buffers,
                             uint32_t targetFormat, uint32_t fillRule);

} // namespace mirzel
