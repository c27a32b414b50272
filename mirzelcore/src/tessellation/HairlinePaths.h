#pragma once

#include "tessellation/PathContours.h"
#include "tessellation/TessellationTypes.h"

namespace mirzel {

// Hairlines without dashes straight from the commands (already at the
// request's scale), geometry kind 1: curve patches first, five vertices each
// carrying the curve coordinates (u, v), then one-pixel quads for the lines
// and the flat curve pieces. The first count is the patches' index count,
// the second their vertex count.
bool TessellateHairlineCommands(const PathCommandBytes& commands, TessellationOutput& output);

} // namespace mirzel
