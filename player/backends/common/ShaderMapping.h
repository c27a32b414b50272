#pragma once

#include <mirzel/RendererCaps.h>

#include <cstdint>

namespace mirzel {

// The shader type each of the library's 84 shader types is drawn with: the
// thirteen implemented programs. The same in every back end.
void FillShaderMapping(uint32_t (&mapping)[ShaderTypeCount]);

} // namespace mirzel
