#include "tessellation/PathTessellation.h"

#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchScope.h"
#include "path/PathData.h"
#include "path/SharedPathData.h"
#include "tessellation/FillMesh.h"
#include "tessellation/HairlinePaths.h"
#include "tessellation/LineSegmentStrokes.h"
#include "tessellation/PathContours.h"
#include "tessellation/PathStroker.h"
#include "tessellation/ScratchRewind.h"
#include "tessellation/StencilCoverGeometry.h"

#include <cmath>

namespace mirzel {
namespace {

constexpr float ScaleTolerance = 0.001f;
constexpr float WideStrokeWidth = 4.0f;

bool TessellateContours(const PathCommandBytes& commands, const TessellationRequest& request, bool antialiased,
                        TessellationOutput& output)
{
    const bool stroke = (request.Flags & TessellationRequest::FlagStroke) != 0;
    const float scale = std::fmin(request.ScaleX, request.ScaleY);
    const float width = request.StrokeWidth * scale;
    ContourList contours;
    if (!BuildPathContours(commands, !stroke, stroke && width > WideStrokeWidth, contours))
        return false;
    // The fill mesh reads only the points: directions would be wasted on it.
    if (!stroke && request.TessellationMode != StencilCoverMode) {
        const FillMeshResult mesh = TessellateFillMesh(contours, request.FillRule, antialiased, output);
        if (mesh != FillMeshResult::TooManyCrossings)
            return mesh == FillMeshResult::Filled;
        // Crossings too many to mesh are wound on the GPU instead (the
        // fills' route; a stencil clip's whole-pixel shape has none). Their
        // edges lie so close that fringes would overlap and add up: the fill
        // covers whole pixels.
        if (!antialiased)
            return !Logging::LibraryLogger::LogWarning("Unable to simplify mesh while tessellating!");
        output.Reset();
        ComputeContourDirections(contours);
        return BuildStencilCoverGeometry(contours, request, antialiased, output, false);
    }
    ComputeContourDirections(contours);
    if (request.TessellationMode == StencilCoverMode)
        return BuildStencilCoverGeometry(contours, request, antialiased, output);
    return StrokeContours(contours, request, antialiased, output);
}

// Runs `step` over the path's commands at the request's scale, in a scratch
// scope released as a whole at the end, and fails a step that outgrew its
// reservation.
template <class Step>
bool AtScale(const SharedPathData& path, const TessellationRequest& request, TessellationOutput& output, Step step)
{
    output.Reset();
    ThreadScratchScope scope;
    ScratchRewind rewind;
    PathCommandBytes commands{path.Bytes().Data(), path.Bytes().Length(), path.CommandCount()};
    PathBytes scaled;
    if (std::fabs(request.ScaleX - 1.0f) > ScaleTolerance || std::fabs(request.ScaleY - 1.0f) > ScaleTolerance) {
        Matrix4 matrix;
        matrix.M[0] = request.ScaleX;
        matrix.M[5] = request.ScaleY;
        Rect bounds;
        if (!PathData::CopyTransformed(path, matrix, scaled, bounds))
            return false;
        commands.Bytes = scaled.Data();
        commands.Length = scaled.Length();
    }
    if (!step(commands))
        return false;
    if (output.Overflowed)
        return !Logging::LibraryLogger::LogAssert("Path tessellation outgrew its reserved capacity!");
    return true;
}

} // namespace

bool TessellatePathGeometry(const SharedPathData& path, const TessellationRequest& request, bool antialiased,
                            TessellationOutput& output)
{
    return AtScale(path, request, output, [&](const PathCommandBytes& commands) {
        return TessellateContours(commands, request, antialiased, output);
    });
}

bool TessellateHairlinePath(const SharedPathData& path, const TessellationRequest& request, TessellationOutput& output)
{
    return AtScale(path, request, output,
                   [&](const PathCommandBytes& commands) { return TessellateHairlineCommands(commands, output); });
}

bool StrokeMultiLineSegments(const SharedPathData& path, const TessellationRequest& request, bool antialiased,
                             TessellationOutput& output)
{
    return AtScale(path, request, output, [&](const PathCommandBytes& commands) {
        return StrokeLineSegmentCommands(commands, request, antialiased, output);
    });
}

} // namespace mirzel
