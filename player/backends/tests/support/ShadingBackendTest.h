#pragma once

// The back end the shared shading tests draw on: OpenGL, or the Direct3D 11
// device in a test program built with MIRZEL_SHADING_ON_D3D11. Both draw the
// same streams against the same CPU reference.
#if defined(MIRZEL_SHADING_ON_D3D11)
#include "support/Dx11DeviceHarness.h"
namespace mirzel::testing {
using ShadingBackendDevice = Dx11DeviceBackendTest;
} // namespace mirzel::testing
#else
#include "support/GLTestHarness.h"
namespace mirzel::testing {
using ShadingBackendDevice = GLBackendTest;
} // namespace mirzel::testing
#endif

namespace mirzel::testing {

// The same, with every read-back of a test also held to OpenGL's read-back
// of it (RecordedReadBacks): the back ends against each other, not only
// against the CPU values.
class ShadingBackendTest : public ShadingBackendDevice {
protected:
    void SetUp() override
    {
        ShadingBackendDevice::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            m_ReadBacks.Start();
    }

    void TearDown() override
    {
        m_ReadBacks.Finish();
        ShadingBackendDevice::TearDown();
    }
};

} // namespace mirzel::testing
