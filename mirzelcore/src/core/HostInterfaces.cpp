// Out-of-line special members of the exported interfaces, so that their
// virtual tables and type information live in the library and hosts can
// derive from them across the library boundary.
#include <mirzel/Allocator.h>
#include <mirzel/CommandBuffer.h>
#include <mirzel/FileAccess.h>
#include <mirzel/Logging.h>
#include <mirzel/RendererBackend.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Tracing.h>

// Defines default construction, copy construction and destruction for an interface. Copy
// assignment does nothing but return *this.
#define MIRZEL_DEFINE_INTERFACE_MEMBERS(Type)                                                                          \
    Type::Type() = default;                                                                                            \
    Type::Type(const Type&) = default;                                                                                 \
    Type& Type::operator=(const Type&) { return *this; }                                                              \
    Type::~Type() = default;

namespace mirzel {

// There is one expansion per exported interface, including the two in the Logging and Profile
// namespaces below.
MIRZEL_DEFINE_INTERFACE_MEMBERS(IAllocator)
MIRZEL_DEFINE_INTERFACE_MEMBERS(ITracer)
MIRZEL_DEFINE_INTERFACE_MEMBERS(IProfileMarkersTracer)
MIRZEL_DEFINE_INTERFACE_MEMBERS(IStreamReader)
MIRZEL_DEFINE_INTERFACE_MEMBERS(IFileManipulator)
MIRZEL_DEFINE_INTERFACE_MEMBERS(IRenderingLibrary)
MIRZEL_DEFINE_INTERFACE_MEMBERS(RendererBackend)
MIRZEL_DEFINE_INTERFACE_MEMBERS(CommandBuffer)

namespace Logging {
MIRZEL_DEFINE_INTERFACE_MEMBERS(ILogHandler)
}

namespace Profile {
MIRZEL_DEFINE_INTERFACE_MEMBERS(IPerformanceHandler)
}

// Default bodies of the optional back-end operations.
void RendererBackend::SetSamplerDebugName(uint32_t, const char*) {}
// Debug-name setters do nothing by default, so a back end that ignores names need not override
// them.
void RendererBackend::SetConstantBufferDebugName(uint32_t, const char*) {}
void RendererBackend::SetPipelineStateDebugName(uint32_t, const char*) {}
void RendererBackend::SetIndexBufferDebugName(uint32_t, const char*) {}
void RendererBackend::SetVertexBufferDebugName(uint32_t, const char*) {}
void RendererBackend::SetDepthStencilTextureDebugName(uint32_t, const char*) {}
void RendererBackend::SetTextureDebugName(uint32_t, const char*) {}
// With the default no-op queries the back end never reports a result, and GetTimingQueryResult
// returns TimingUnavailable.
void RendererBackend::BeginTimingQuery(uint32_t) {}
void RendererBackend::EndTimingQuery(uint32_t) {}
// Read-back and native-texture access return false by default, which callers receive as failure.
// Nothing is written to the output.
bool RendererBackend::ReadTexture(uint32_t, const TextureRegion&, void*) { return false; }
bool RendererBackend::ReadVertexBuffer(uint32_t, void*) { return false; }
bool RendererBackend::ReadIndexBuffer(uint32_t, void*) { return false; }
bool RendererBackend::GetNativeTexture(uint32_t, NativeTexture&) { return false; }
// Returns TimingUnavailable without touching the output pointer.
uint32_t RendererBackend::GetTimingQueryResult(uint32_t, float*) { return TimingUnavailable; }

} // namespace mirzel
