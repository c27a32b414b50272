#pragma once

// The back end the shared shading tests draw on: OpenGL, or the Direct3D 11
// device in a test program built with MIRZEL_SHADING_ON_D3D11. Both draw the
// same streams against the same CPU reference.
#if defined(MIRZEL_SHADING_ON_D3D11)
#include "support/Dx11DeviceHarness.h"
namespace mirzel::testing {
using ShadingBackendTest = Dx11DeviceBackendTest;
inline constexpr bool OnDirect3D11 = true;
} // namespace mirzel::testing
#else
#include "support/GLTestHarness.h"
namespace mirzel::testing {
using ShadingBackendTest = GLBackendTest;
inline constexpr bool OnDirect3D11 = false;
} // namespace mirzel::testing
#endif
