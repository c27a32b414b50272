#pragma once

// The whole library on a device harness, with one scene drawing into a user
// render target of the device: the base of the tests that record commands,
// run them through the library and read the target back.
#include "support/ShadingBackendTest.h"

#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"

#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace mirzel::testing {

// `Device` is the plain harness or the one comparing read-backs across back
// ends (ShadingBackendDevice, ShadingBackendTest).
template <class Device> class LibrarySceneOnDevice : public Device {
protected:
    // From SetUp, after the device's; the caller checks HasFatalFailure().
    void StartLibrary(uint32_t width, uint32_t height)
    {
        RenderingLibraryParams params;
        params.Allocator = &this->m_Library.Allocator;
        params.LogHandler = &m_LibraryLog;
        params.LogLevel = Logging::Warning;
        m_Rendering = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(m_Rendering, nullptr);
        m_Rendering->AttachBackend(this->m_Backend.get());
        m_Scene = m_Rendering->CreateScene(nullptr);
        ASSERT_NE(m_Scene, nullptr);

        void* target = this->MakeUserTarget(width, height);
        ASSERT_NE(target, nullptr);
        TextureDesc desc = Texture(width, height, PixelFormat::RGBA8);
        desc.RenderTarget = 1;
        desc.ContentWidth = width;
        desc.ContentHeight = height;
        m_Scene->SetUserRenderTarget(target, desc, nullptr, DepthStencilDesc{});
    }

    // From TearDown, before the device's.
    void StopLibrary(bool destroyRenderingResources = false)
    {
        if (m_Scene)
            m_Scene->Destroy();
        if (m_Rendering) {
            if (destroyRenderingResources)
                m_Rendering->DestroyRenderingResources();
            m_Rendering->Uninitialize();
        }
        // The back end still frees through the test's allocator.
        SetLibraryAllocator(&this->m_Library.Allocator);
    }

    RecordingLogHandler m_LibraryLog;
    LibraryImpl* m_Rendering = nullptr;
    SceneImpl* m_Scene = nullptr;
};

} // namespace mirzel::testing
