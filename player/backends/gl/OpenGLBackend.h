#pragma once

#include "common/BackendAllocator.h"
#include "common/BackendIdMap.h"
#include "common/BackendStreamReader.h"
#include "common/BaseBackend.h"
#include "common/GpuMemoryTracker.h"
#include "gl/GLFunctions.h"
#include "gl/GLLoader.h"
#include "gl/GLPipelineState.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/NativeTexture.h>
#include <mirzel/PipelineStateDesc.h>
#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel {

struct OpenGLBackendSettings : BackendSettings {
    // Keeps per-kind byte totals and peaks of every resource (GpuMemory()).
    bool TrackGpuMemory = false;
};

inline constexpr uint32_t GLProgramCount = 13;
inline constexpr uint32_t GLPixelSlots = 5;

// The OpenGL implementation of RendererBackend. Created, used and destroyed on
// the render thread with the one GL context current; every GL object it makes
// is its own, addressed by the library's backend ids. Host-owned (wrapped)
// textures and depth stencils are never deleted. Loads the entry points into
// `loader` (once per loader) with `resolver`.
class OpenGLBackend : public BaseBackend {
public:
    OpenGLBackend(const OpenGLBackendSettings& settings, const GLProcResolver& resolver,
                  GLLoader& loader = ProcessGLLoader());
    ~OpenGLBackend() override;

    // Compiles the thirteen programs; false at the first that fails (the
    // host then gives up). Calls SetBackend on the custom-effect handler.
    bool CreateShaders();

    void FillCaps(RendererCaps& caps) override;
    void BeginCommands() override;
    void WrapUserRenderTarget(void* nativeRenderTarget, const TextureDesc& desc, uint32_t textureId,
                              void* nativeDepthStencil, const DepthStencilDesc* depthDesc,
                              uint32_t depthStencilId) override;
    void WrapUserTexture(const NativeTexture* native, const TextureDesc& desc, uint32_t textureId) override;
    bool CreatePipelineState(const PipelineStateDesc& desc, uint32_t id) override;
    void DestroyPipelineState(uint32_t id) override;
    bool CreateVertexBuffer(uint32_t vertexType, uint32_t vertexCount, uint32_t id, bool dynamic) override;
    void DestroyVertexBuffer(uint32_t id) override;
    void* MapVertexBuffer(uint32_t id) override;
    void UnmapVertexBuffer(uint32_t id, uint32_t elementsWritten) override;
    bool CreateIndexBuffer(uint32_t indexFormat, uint32_t indexCount, uint32_t id, bool dynamic) override;
    void DestroyIndexBuffer(uint32_t id) override;
    void* MapIndexBuffer(uint32_t id) override;
    void UnmapIndexBuffer(uint32_t id, uint32_t elementsWritten) override;
    bool CreateConstantBuffer(uint32_t stage, uint32_t id, uint32_t sizeInBytes) override;
    void DestroyConstantBuffer(uint32_t id) override;
    bool CreateTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint32_t dataSize) override;
    void DestroyTexture(uint32_t id) override;
    void UpdateTexture(uint32_t id, const TextureDesc& desc, const TextureRegion* regions, const void** regionData,
                       uint32_t regionCount, bool flag) override;
    bool CreateDepthStencilTexture(uint32_t id, const DepthStencilDesc& desc) override;
    void DestroyDepthStencilTexture(uint32_t id) override;
    void CopyTexture(uint32_t sourceId, uint32_t destinationId, const TextureRegion& sourceRegion, float destinationX,
                     float destinationY) override;
    bool CreateSampler(uint32_t id, const SamplerDesc& desc) override;
    void DestroySampler(uint32_t id) override;
    void ExecuteRenderingCommands(const BackendBufferView* views, uint32_t viewCount,
                                  const ConstantBufferUpdate* updates, uint32_t updateCount) override;
    void ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t phase) override;
    void EndCommands() override { }

    void SetSamplerDebugName(uint32_t id, const char* name) override;
    void SetConstantBufferDebugName(uint32_t id, const char* name) override;
    void SetPipelineStateDebugName(uint32_t id, const char* name) override;
    void SetIndexBufferDebugName(uint32_t id, const char* name) override;
    void SetVertexBufferDebugName(uint32_t id, const char* name) override;
    void SetDepthStencilTextureDebugName(uint32_t id, const char* name) override;
    void SetTextureDebugName(uint32_t id, const char* name) override;
    bool ReadTexture(uint32_t id, const TextureRegion& region, void* destination) override;
    // The whole buffer, through a read mapping.
    bool ReadVertexBuffer(uint32_t id, void* destination) override;
    bool ReadIndexBuffer(uint32_t id, void* destination) override;
    bool GetNativeTexture(uint32_t textureId, NativeTexture& out) override;

    // Hands BC_ExecuteCustomEffect to the host's handler, then forgets every
    // cached binding.
    virtual void ExecuteCustomEffect(const void* effectData);

    const GpuMemoryTracker& GpuMemory() const { return m_Memory; }
    // Constant sizes in vec4 registers, as the programs declare them.
    uint32_t VertexConstantRegisters() const { return m_VertexRegisters; }
    uint32_t PixelConstantRegisters() const { return m_PixelRegisters; }
    uint32_t ProgramName(uint32_t programIndex) const { return m_Programs[programIndex].Name; }
    // The cached framebuffers, for tests of the cache.
    uint32_t FramebufferCount() const { return uint32_t(m_Framebuffers.size()); }
    // Every object the back end keeps by id, wrapped ones included, and its
    // cached framebuffers: what a long run must not pile up.
    uint64_t LiveObjectCount() const
    {
        return m_PipelineStates.size() + m_VertexBuffers.size() + m_IndexBuffers.size() + m_ConstantBuffers.size()
            + m_Textures.size() + m_DepthStencils.size() + m_Samplers.size() + m_Framebuffers.size();
    }

private:
    struct VertexBufferRecord {
        GLuint Buffer;
        uint32_t ByteSize;
        GLuint VertexArray;
        uint32_t VertexType;
    };
    struct IndexBufferRecord {
        GLuint Buffer;
        uint32_t ByteSize;
    };
    struct ConstantBufferRecord {
        GLuint Buffer;
        uint32_t ByteSize;
        bool Rebind;
        bool HasRange; // updated since BeginCommands
    };
    struct TextureRecord {
        GLuint Name;
        GLenum Target;
        TextureDesc Desc;
        bool HostOwned;
    };
    struct DepthStencilRecord {
        GLuint Renderbuffer;
        bool HostOwned;
    };
    struct SamplerRecord {
        uint32_t Id;
        GLuint Sampler;
    };
    struct FramebufferRecord {
        GLuint Framebuffer;
        uint32_t Width;
        uint32_t Height;
        uint32_t ColorId;
        uint32_t DepthStencilId;
        bool Srgb; // its colour is RGBA 8-bit sRGB
    };
    struct ProgramRecord {
        GLuint Name = 0;
        GLint SamplerLocations[GLPixelSlots] = { -1, -1, -1, -1, -1 };
        uint32_t AssignedSamplers = 0; // bit per slot whose uniform points at its unit
    };

    // Buffers and vertex layouts (GLBuffers.cpp).
    void PointAttributes(uint32_t vertexType, uint64_t byteOffset);
    void SetUpVertexLayout(int32_t baseVertex, bool instanced, uint32_t startInstance);
    void ApplyConstantBufferUpdates(const ConstantBufferUpdate* updates, uint32_t updateCount);
    void SetConstantBuffers(const StreamCommand& command, bool vertexStage);

    // Textures (GLTextures.cpp).
    bool UploadUncompressed(const TextureDesc& desc, GLenum internalFormat, const uint8_t* data, uint32_t levels);
    int32_t UploadCompressed(const TextureDesc& desc, GLenum internalFormat, const uint8_t* data);
    void DropFramebuffersOf(uint32_t textureId, uint32_t depthStencilId);

    // Command execution (GLCommands.cpp, GLPipelineApply.cpp).
    // The decoder calls the command handlers below.
    template <typename Backend>
    friend void DecodeRenderCommand(Backend& backend, const StreamCommand& command);
    void ExecuteView(const BackendBufferView& view);
    void SetViewport(const SetViewportPayload& viewport);
    void PushDebugGroup(const StreamCommand& command);
    void PopDebugGroup();
    void ResetCaches();
    void SetPipelineState(uint32_t id);
    void ApplyBlend(const GLBlendState& blend);
    void ApplyDepthStencil(const GLDepthStencilState& state);
    void ApplyRaster(const GLRasterState& raster);
    void ApplyColorMask(uint32_t mask);
    void WriteColorMask(uint32_t mask);
    void MatchGLToResetCaches();
    void ApplyPolygonOffset(const GLPolygonOffsetState& offset);
    // sRGB targets take linear colours, encoded on write and blended
    // linearly, as Direct3D 11 does for their views; GL does so only with
    // GL_FRAMEBUFFER_SRGB on, which stays off for everything else.
    void UseSrgbWrites(bool on);
    bool SetRenderTarget(uint32_t colorId, uint32_t depthStencilId);
    void SetRenderTargetAndClear(const SetRenderTargetAndClearPayload& payload);
    void SetScissor(const SetScissorPayload& payload);
    void ResolveRenderTarget(uint32_t sourceId, uint32_t destinationId);
    void SetSamplers(const StreamCommand& command);
    void SetTextures(const StreamCommand& command);
    void BindTextureSlot(uint32_t slot, uint32_t id, bool forced);
    void SetStencilReference(uint8_t reference);
    void SetIndexBuffer(uint32_t id, uint32_t format);
    void SetVertexBuffers(const StreamCommand& command);
    void DrawIndexed(const DrawIndexedPayload& draw);
    void DrawIndexedInstanced(const DrawIndexedInstancedPayload& draw);
    void ActivateTextureUnit(uint32_t unit);

    // Programs (GLPrograms.cpp).
    bool CompileProgram(const char* const* vertexChunks, uint32_t vertexCount, const char* const* fragmentChunks,
                        uint32_t fragmentCount, GLuint& program);
    void BindProgramResources(GLuint program, ProgramRecord& record);

    void Label(GLenum kind, GLuint name, const char* text);

    // Format 12 on a context without the OES ETC1 extension is uploaded as
    // ETC2 RGB, which decodes every ETC1 block alike.
    GLenum Etc1UploadFormat();

    const GLFunctions& m_GL;
    bool m_FunctionsLoaded;
    int8_t m_HasOesEtc1 = -1; // unknown until the first ETC1 upload
    bool m_TrackMemory;
    GpuMemoryTracker m_Memory;

    BackendIdMap<GLPipelineRecord> m_PipelineStates;
    BackendIdMap<VertexBufferRecord> m_VertexBuffers;
    BackendIdMap<IndexBufferRecord> m_IndexBuffers;
    BackendIdMap<ConstantBufferRecord> m_ConstantBuffers;
    BackendIdMap<TextureRecord> m_Textures;
    BackendIdMap<DepthStencilRecord> m_DepthStencils;
    BackendVector<SamplerRecord> m_Samplers;
    BackendVector<FramebufferRecord> m_Framebuffers;
    GLuint m_ResolveFramebuffer = 0;
    ProgramRecord m_Programs[GLProgramCount];
    uint32_t m_VertexRegisters = 512;
    uint32_t m_PixelRegisters = 2048;
    GLint m_UniformBufferAlignment = 0;

    // Bound-state caches, valid from BeginCommands to the frame's end.
    struct Caches {
        GLuint Program = 0;
        uint32_t ProgramIndex = 14;
        uint32_t VertexType = 6;
        GLuint Framebuffer = GLuint(-1);
        uint32_t IndexBufferId = InvalidBackendId;
        uint32_t IndexFormat = 0;
        uint32_t VertexBufferIds[2] = { InvalidBackendId, InvalidBackendId };
        int32_t BaseVertex = 0;
        bool LayoutDirty = true;
        uint32_t TextureIds[GLPixelSlots] = {};
        uint32_t SamplerIds[GLPixelSlots] = {};
        uint32_t ConstantBufferIds[2] = { InvalidBackendId, InvalidBackendId };
        int32_t ActiveUnit = -1;
        bool ScissorEnabled = false;
        int32_t Scissor[4] = { -1, -1, -1, -1 };
        GLBlendState Blend;
        GLDepthStencilState DepthStencil;
        GLRasterState Raster;
        uint32_t ColorMask = 15;
        GLPolygonOffsetState PolygonOffset;
        uint8_t StencilReference = 0;
        // The write masks GL holds: a pipeline with the test off leaves them as
        // they were, so they may differ from DepthStencil's fields.
        uint32_t StencilWriteMaskGL = 0;
        bool DepthWriteGL = true;
        bool FramebufferSrgb = false;
    } m_Cache;
};

} // namespace mirzel
