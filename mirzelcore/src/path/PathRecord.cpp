/*
 * Keeps each cached tessellation's request together with its own copy of the dash values, and
 * decides whether a cached tessellation serves a new request. TessellationServes checks the exact
 * fields first, then the scale ratios, and then, for strokes only, the stroke parameters with
 * small tolerances.
 */
#include "path/PathRecord.h"

#include <cmath>

namespace mirzel {

bool PathRecord::Assign(uint32_t id, const TessellationRequest& request)
{
    TessellationId = id;
    Request = request;
    Dashes.Clear();
    // Without dashes the request is set to null and 0, so HasDashes is false and the caller's
    // pointer is not kept.
    if (request.DashCount == 0 || !request.DashValues) {
        Request.DashValues = nullptr;
        Request.DashCount = 0;
        return true;
    }
    // Reserving the whole count first means the pushes below need no further allocation.
    if (!Dashes.Reserve(request.DashCount))
        return false;
    for (uint32_t i = 0; i < request.DashCount; ++i)
        Dashes.PushBack(request.DashValues[i]);
    // The request now points into the record's own storage, so it stays valid after the caller's
    // array is gone.
    Request.DashValues = Dashes.Data();
    return true;
}

namespace {

bool ScaleServes(float cached, float wanted, float tolerance)
{
    // Compares magnitudes. With cached 2 and tolerance 1.5, a wanted 3 gives a ratio of 1.5 and is
    // served; a wanted 4 gives 2 and is not. A wanted 0 gives a ratio of 0, which fails.
    const float ratio = std::fabs(wanted) / std::fabs(cached);
    return ratio > 0.0f && ratio <= tolerance;
}

bool DashesEqual(const TessellationRequest& a, const TessellationRequest& b)
{
    if (a.DashCount != b.DashCount || a.DashOffset != b.DashOffset)
        return false;
    for (uint32_t i = 0; i < a.DashCount; ++i) {
        if (a.DashValues[i] != b.DashValues[i])
            return false;
    }
    return true;
}

} // namespace

bool TessellationServes(const TessellationRequest& cached, const TessellationRequest& wanted, float tolerance)
{
    if (cached.FillRule != wanted.FillRule || cached.Flags != wanted.Flags
        || cached.TessellationMode != wanted.TessellationMode)
        return false;
    if (!ScaleServes(cached.ScaleX, wanted.ScaleX, tolerance) || !ScaleServes(cached.ScaleY, wanted.ScaleY, tolerance))
        return false;
    // A fill needs nothing beyond the fill rule, flags, mode and scale.
    if (!(wanted.Flags & TessellationRequest::FlagStroke))
        return true;
    const bool hairline = (wanted.Flags & TessellationRequest::FlagHairline) != 0;
    // A hairline ignores the width; otherwise 1.0 against 1.005 passes and 1.0 against 1.02 fails.
    if (!hairline && !(std::fabs(cached.StrokeWidth - wanted.StrokeWidth) <= 0.01f))
        return false;
    if (cached.LineJoin != wanted.LineJoin || cached.LineCap != wanted.LineCap)
        return false;
    // The miter limit is compared only for join 1, the miter join.
    if (wanted.LineJoin == 1 && !(std::fabs(cached.MiterLimit - wanted.MiterLimit) <= 0.1f))
        return false;
    return DashesEqual(cached, wanted);
}

} // namespace mirzel
