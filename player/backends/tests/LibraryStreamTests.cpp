// A frame written by the library's own command-buffer writer (BackendBuffer),
// executed on the back end (OpenGL, or Direct3D 11 in its device tests).
#include "support/ShadingBackendTest.h"

#include "backend/BackendBuffer.h"

#include <gmock/gmock.h>

namespace mirzel {
namespace {

using testing::Float4;
using testing::Quad;

using LibraryStreamTest = testing::ShadingBackendTest;

TEST_F(LibraryStreamTest, FrameFromTheLibraryWriterDraws)
{
    UploadQuads({ Quad(0, 8, 16, 16, { 0, 0, 1, 1 }) }, 0);
    const uint32_t pipeline = Pipeline(0);
    const uint32_t vertexConstants[1] = { VertexConstantsId };
    const uint32_t pixelConstants[1] = { PixelConstantsId };
    const uint32_t vertexBuffers[1] = { VertexBufferId };
    {
        BackendBuffer buffer(256, 16);
        ClearRequest clear;
        clear.ClearColor = 1;
        clear.Color[0] = 1.0f; // red first, as the writer stores it
        clear.Color[3] = 1.0f;
        // Direct3D 11's clear binds no target (OpenGL's does): the target
        // is bound first, as the library's own frames do.
        buffer.SetRenderTarget(TargetId, InvalidBackendId);
        buffer.SetRenderTargetAndClear(TargetId, InvalidBackendId, clear);
        buffer.SetViewport(0, 0, float(Width), float(Height));
        buffer.PushDebugGroup("library frame");
        buffer.SetPipelineState(pipeline);
        buffer.SetVSConstantBuffers(0, 1, vertexConstants);
        buffer.SetPSConstantBuffers(0, 1, pixelConstants);
        buffer.SetVertexBuffers(0, 1, vertexBuffers);
        buffer.SetIndexBuffer(IndexBufferId, 1);
        buffer.SetScissor(true, 0, 0, 8, 16);
        buffer.DrawIndexed(6, 0, 0);
        buffer.PopDebugGroup();
        const std::vector<Float4> vertex = VertexConstants();
        const std::vector<Float4> pixel = { { 0, 0, 1, 1 }, { 0, 0, 0, 2 } };
        const ConstantBufferUpdate updates[2] = {
            { VertexConstantsId, 0, vertex.data(), vertex.size() * sizeof(Float4) },
            { PixelConstantsId, 0, pixel.data(), pixel.size() * sizeof(Float4) }
        };
        const BackendBufferView view = buffer.View();
        m_Backend->BeginCommands();
        m_Backend->ExecuteRenderingCommands(&view, 1, updates, 2);
        m_Backend->EndCommands();
    }
    ExpectPixels(ReadTarget(), [](float x, float y) {
        return x < 8 && y > 8 ? Float4{ 0, 0, 1, 1 } : Float4{ 1, 0, 0, 1 };
    });
    EXPECT_TRUE(m_Log.Messages.empty());
}

} // namespace
} // namespace mirzel
