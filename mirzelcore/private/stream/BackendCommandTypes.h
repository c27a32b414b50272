/*
 * Turns two X-macro lists into the command numbering of the rendering and resource streams. Each
 * list expands into an enum, per-type payload traits that writers check at compile time, and a
 * constexpr table of name, payload size and shape indexed by type number. Compile-time checks tie
 * each table to its count and require every payload size to be a multiple of 8.
 * FindRenderingCommand and FindResourceCommand are the run-time lookups for a type number read
 * from a stream header.
 */
#pragma once

#include "stream/RenderingCommandPayloads.h"
#include "stream/ResourceCommandPayloads.h"

#include <array>
#include <cstdint>

namespace mirzel {

// How a command's payload is built: a fixed record, or a head record followed
// by a variable part (an id array, a text or texels) padded to 8 bytes.
enum class PayloadShape : uint8_t { Fixed, HeadAndBody };

// Every command of the two streams, declared once: X(type number, name,
// payload or head record, shape). The numbers are stored in captures and read
// by the back ends; the gaps are numbers that are never written.
#define MIRZEL_RENDERING_COMMANDS(X)                                                       \
    X(0, SetPipelineState, SetPipelineStatePayload, Fixed)                                 \
    X(1, SetVSConstantBuffers, SlotListHead, HeadAndBody)                                  \
    X(2, SetPSConstantBuffers, SlotListHead, HeadAndBody)                                  \
    X(5, SetIndexBuffer, SetIndexBufferPayload, Fixed)                                     \
    X(6, DrawIndexed, DrawIndexedPayload, Fixed)                                           \
    X(7, ExecuteCustomEffect, CustomEffectRecord, Fixed)                                   \
    X(8, SetRenderTarget, SetRenderTargetPayload, Fixed)                                   \
    X(9, SetRenderTargetAndClear, SetRenderTargetAndClearPayload, Fixed)                   \
    X(10, SetScissor, SetScissorPayload, Fixed)                                            \
    X(11, SetViewport, SetViewportPayload, Fixed)                                          \
    X(12, ResolveRenderTarget, ResolveRenderTargetPayload, Fixed)                          \
    X(13, SetPSSamplers, SlotListHead, HeadAndBody)                                        \
    X(14, SetPSTextures, SlotListHead, HeadAndBody)                                        \
    X(15, SetStencilReference, SetStencilReferencePayload, Fixed)                          \
    X(18, DrawIndexedInstanced, DrawIndexedInstancedPayload, Fixed)                        \
    X(19, SetVertexBuffers, SlotListHead, HeadAndBody)                                     \
    X(22, PushDebugGroup, DebugGroupHead, HeadAndBody)                                     \
    X(23, PopDebugGroup, EmptyPayload, Fixed)                                              \
    X(24, SetRenderTargetClearDeferResolve, SetRenderTargetClearDeferResolvePayload, Fixed) \
    X(25, PerformDeferredResolve, EmptyPayload, Fixed)                                     \
    X(26, TransitionTexture, TransitionTexturePayload, Fixed)                              \
    X(27, TransitionDepthStencil, TransitionDepthStencilPayload, Fixed)                    \
    X(28, ResolveAndCopyDepthStencil, ResolveAndCopyDepthStencilPayload, Fixed)

// The resource list is numbered 0 to 26 with no gap, which is why FindResourceCommand needs no
// null-name test. All the destroy commands share DestroyResourcePayload, and all the name commands
// share ResourceNameHead.
#define MIRZEL_RESOURCE_COMMANDS(X)                                                  \
    X(0, WrapUserRenderTarget, WrapUserRenderTargetPayload, Fixed)                   \
    X(1, CreateTexture, CreateTexturePayload, HeadAndBody)                           \
    X(2, CreateTextureWithData, CreateTextureWithDataPayload, Fixed)                 \
    X(3, CreateDepthStencilTexture, CreateDepthStencilTexturePayload, Fixed)         \
    X(4, UpdateTexture, UpdateTexturePayload, Fixed)                                 \
    X(5, WrapUserTexture, WrapUserTexturePayload, Fixed)                             \
    X(6, CreateVertexBuffer, CreateVertexBufferPayload, Fixed)                       \
    X(7, DestroyVertexBuffer, DestroyResourcePayload, Fixed)                         \
    X(8, CreateIndexBuffer, CreateIndexBufferPayload, Fixed)                         \
    X(9, DestroyIndexBuffer, DestroyResourcePayload, Fixed)                          \
    X(10, DestroyTexture, DestroyResourcePayload, Fixed)                             \
    X(11, DestroyDepthStencilTexture, DestroyResourcePayload, Fixed)                 \
    X(12, CreateConstantBuffer, CreateConstantBufferPayload, Fixed)                  \
    X(13, DestroyConstantBuffer, DestroyResourcePayload, Fixed)                      \
    X(14, CreatePipelineState, CreatePipelineStatePayload, Fixed)                    \
    X(15, DestroyPipelineState, DestroyResourcePayload, Fixed)                       \
    X(16, CreateSampler, CreateSamplerPayload, Fixed)                                \
    X(17, DestroySampler, DestroyResourcePayload, Fixed)                             \
    X(18, SetTextureName, ResourceNameHead, HeadAndBody)                             \
    X(19, SetDepthStencilName, ResourceNameHead, HeadAndBody)                        \
    X(20, SetVertexBufferName, ResourceNameHead, HeadAndBody)                        \
    X(21, SetIndexBufferName, ResourceNameHead, HeadAndBody)                         \
    X(22, SetPipelineStateName, ResourceNameHead, HeadAndBody)                       \
    X(23, SetConstantBufferName, ResourceNameHead, HeadAndBody)                      \
    X(24, SetSamplerName, ResourceNameHead, HeadAndBody)                             \
    X(25, TransitionTexture, TransitionTexturePayload, Fixed)                        \
    X(26, CopyTexture, CopyTexturePayload, Fixed)

// Rendering commands, executed by RendererBackend::ExecuteRenderingCommands.
enum BackendCommandType : uint32_t {
// The BC_ and BRC_ prefixes keep the names of the two unscoped enums apart. TransitionTexture is
// in both lists, as BC_TransitionTexture = 26 and BRC_TransitionTexture = 25.
#define MIRZEL_ENUM_ENTRY(id, name, payload, shape) BC_##name = id,
    MIRZEL_RENDERING_COMMANDS(MIRZEL_ENUM_ENTRY)
#undef MIRZEL_ENUM_ENTRY
};

// Resource commands, executed by RendererBackend::ExecuteResourceCommands.
enum BackendResourceCommandType : uint32_t {
#define MIRZEL_ENUM_ENTRY(id, name, payload, shape) BRC_##name = id,
    MIRZEL_RESOURCE_COMMANDS(MIRZEL_ENUM_ENTRY)
#undef MIRZEL_ENUM_ENTRY
};

// This is one past the highest rendering number (28), not the number of rendering commands (23),
// because the table is indexed directly by type number.
inline constexpr uint32_t BackendCommandTypeCount = 29;
// This is also one past the highest number (26); it equals the command count only because the
// resource list has no gaps.
inline constexpr uint32_t BackendResourceCommandTypeCount = 27;

// What the table says about one command type. For a head-and-body command the
// size is that of the head, the smallest payload it has.
struct BackendCommandInfo {
    // Name is null only in the slots the list skips (rendering numbers 3, 4, 16, 17, 20 and 21).
    // Those value-initialized slots also have PayloadSize 0 and Shape Fixed.
    const char* Name; // null for a number that is never written
    uint32_t PayloadSize;
    PayloadShape Shape;
};

// The payload record of each command, for the writers' compile-time checks.
template <BackendCommandType Type>
struct RenderingCommandPayload;
// Both primary templates are only declared, so asking for the payload of a type that is not in its
// list fails to compile.
template <BackendResourceCommandType Type>
struct ResourceCommandPayload;

// Expands to one specialization per list entry. For example, X(6, DrawIndexed, DrawIndexedPayload,
// Fixed) with prefix BC_ gives RenderingCommandPayload<BC_DrawIndexed>, with Type =
// DrawIndexedPayload and Shape = PayloadShape::Fixed.
#define MIRZEL_PAYLOAD_TRAIT(Trait, Prefix, id, name, payload, shape) \
    template <>                                                       \
    struct Trait<Prefix##name> {                                      \
        using Type = payload;                                         \
        static constexpr PayloadShape Shape = PayloadShape::shape;    \
    };
#define MIRZEL_RENDERING_TRAIT(id, name, payload, shape) \
    MIRZEL_PAYLOAD_TRAIT(RenderingCommandPayload, BC_, id, name, payload, shape)
#define MIRZEL_RESOURCE_TRAIT(id, name, payload, shape) \
    MIRZEL_PAYLOAD_TRAIT(ResourceCommandPayload, BRC_, id, name, payload, shape)
MIRZEL_RENDERING_COMMANDS(MIRZEL_RENDERING_TRAIT)
MIRZEL_RESOURCE_COMMANDS(MIRZEL_RESOURCE_TRAIT)
#undef MIRZEL_RENDERING_TRAIT
#undef MIRZEL_RESOURCE_TRAIT
#undef MIRZEL_PAYLOAD_TRAIT

namespace detail {
constexpr std::array<BackendCommandInfo, BackendCommandTypeCount> MakeRenderingCommandTable()
{
    // Value-initialization leaves every slot the list does not write with a null name, size 0 and
    // shape Fixed.
    std::array<BackendCommandInfo, BackendCommandTypeCount> table{};
// Stringizing and literal concatenation give the enum's spelling, e.g. "BC_DrawIndexed". Writing
// to table[id] with an id at or above the count makes the constant evaluation fail. A repeated id
// would silently overwrite the earlier entry.
#define MIRZEL_TABLE_ENTRY(id, name, payload, shape) \
    table[id] = BackendCommandInfo{"BC_" #name, uint32_t(sizeof(payload)), PayloadShape::shape};
    MIRZEL_RENDERING_COMMANDS(MIRZEL_TABLE_ENTRY)
#undef MIRZEL_TABLE_ENTRY
    return table;
}

constexpr std::array<BackendCommandInfo, BackendResourceCommandTypeCount> MakeResourceCommandTable()
{
    std::array<BackendCommandInfo, BackendResourceCommandTypeCount> table{};
// Works the same way as the rendering table, with the BRC_ prefix. Every slot from 0 to 26 is
// written here.
#define MIRZEL_TABLE_ENTRY(id, name, payload, shape) \
    table[id] = BackendCommandInfo{"BRC_" #name, uint32_t(sizeof(payload)), PayloadShape::shape};
    MIRZEL_RESOURCE_COMMANDS(MIRZEL_TABLE_ENTRY)
#undef MIRZEL_TABLE_ENTRY
    return table;
}

template <size_t N>
constexpr bool EveryPayloadIsWholeWords(const std::array<BackendCommandInfo, N>& table)
{
    // Gap slots have size 0, so they pass this test.
    for (const BackendCommandInfo& info : table) {
        if (info.PayloadSize % 8 != 0)
            return false;
    }
    return true;
}
} // namespace detail

// Both tables are built at compile time, so each lookup is a single index.
inline constexpr auto RenderingCommandTable = detail::MakeRenderingCommandTable();
inline constexpr auto ResourceCommandTable = detail::MakeResourceCommandTable();

// Payloads start on 8-byte boundaries because every size is a multiple of 8.
static_assert(detail::EveryPayloadIsWholeWords(RenderingCommandTable));
static_assert(detail::EveryPayloadIsWholeWords(ResourceCommandTable));
// A number beyond the table already fails in the builder. These two checks add the other bound, so
// each count is exactly one past the highest number in its list.
static_assert(RenderingCommandTable[BackendCommandTypeCount - 1].Name != nullptr);
static_assert(ResourceCommandTable[BackendResourceCommandTypeCount - 1].Name != nullptr);

// Null for a type number outside the table or never written.
constexpr const BackendCommandInfo* FindRenderingCommand(uint32_t type)
{
    // The && short-circuits, so an out-of-range type is never used as an index. For example, 6
    // gives the DrawIndexed entry, while 3 (a gap) and 29 give null.
    return type < BackendCommandTypeCount && RenderingCommandTable[type].Name ? &RenderingCommandTable[type] : nullptr;
}

constexpr const BackendCommandInfo* FindResourceCommand(uint32_t type)
{
    // Only the range is tested, since every resource slot has a name. For example, 26 gives the
    // CopyTexture entry and 27 gives null.
    return type < BackendResourceCommandTypeCount ? &ResourceCommandTable[type] : nullptr;
}

} // namespace mirzel
