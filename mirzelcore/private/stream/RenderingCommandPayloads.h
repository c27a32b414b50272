/*
 * Declares the fixed byte layout of each rendering-command payload, each struct followed by size
 * and offset checks, so any change to a field's type or order fails the build instead of shifting
 * the stored format. The size check also requires each struct to be trivially copyable and
 * standard layout, so a payload can be copied as raw bytes. Where alignment would leave a gap, or
 * the format fixes a larger size, a Padding, Zero, Unused or TailPadding field fills it. Every
 * size checked here is a multiple of 8. Writers value-initialize or zero these fields.
 */
#pragma once

#include "stream/PayloadLayout.h"

#include <cstdint>

// Payloads of the rendering commands, as the back ends read them and
// backend captures store them. Every byte is a named field (padding included,
// always written as zero), so copying a payload copies no indeterminate byte.

namespace mirzel {

// Head of the commands that carry a list of u32 ids behind it (constant
// buffers, samplers, textures, vertex buffers).
struct SlotListHead {
    uint32_t StartSlot;
    // Number of u32 ids behind the head, so the whole payload is 8 + 4 * Count bytes; three ids
    // make 20.
    uint32_t Count;
};
// Pinning Count at offset 4 and the head at 8 bytes puts the first id at byte 8.
MIRZEL_PAYLOAD_SIZE(SlotListHead, 8);
MIRZEL_PAYLOAD_OFFSET(SlotListHead, Count, 4);

// Commands whose payload the back end ignores.
struct EmptyPayload {
    // Two words that are never read give these commands an 8-byte payload like the other smallest
    // ones.
    uint32_t Unused[2];
};
MIRZEL_PAYLOAD_SIZE(EmptyPayload, 8);

struct SetPipelineStatePayload {
    uint32_t PipelineStateId;
    // Fills the second word so the payload is 8 bytes with no unnamed byte.
    uint32_t Zero;
};
MIRZEL_PAYLOAD_SIZE(SetPipelineStatePayload, 8);
MIRZEL_PAYLOAD_OFFSET(SetPipelineStatePayload, Zero, 4);

struct SetIndexBufferPayload {
    uint32_t IndexBufferId;
    uint32_t IndexFormat; // 1 = 16-bit, 2 = 32-bit
};
MIRZEL_PAYLOAD_SIZE(SetIndexBufferPayload, 8);
MIRZEL_PAYLOAD_OFFSET(SetIndexBufferPayload, IndexFormat, 4);

struct DrawIndexedPayload {
    uint32_t IndexCount;
    uint32_t StartIndex;
    int32_t BaseVertex;
    uint32_t Topology; // 0 = triangle list
};
MIRZEL_PAYLOAD_SIZE(DrawIndexedPayload, 16);
MIRZEL_PAYLOAD_OFFSET(DrawIndexedPayload, StartIndex, 4);
MIRZEL_PAYLOAD_OFFSET(DrawIndexedPayload, BaseVertex, 8);
MIRZEL_PAYLOAD_OFFSET(DrawIndexedPayload, Topology, 12);

// The custom-effect draw's record, handed unchanged to the host's handler.
struct CustomEffectRecord {
    uint32_t GeometryWords[2] = {};  // from the draw's geometry allocation
    // The u64 makes the record 8-byte aligned, and GeometryWords fills exactly the 8 bytes before
    // it, so Zero lands at offset 8 with no gap.
    uint64_t Zero = 0;               // always written as 0
    uint32_t TextureId = 0;          // -1 when none
    uint8_t ArgumentBlocks[48] = {}; // three 16-byte blocks of the first argument record
    uint32_t ArgumentValue = 0;
    uint32_t SecondRectValue = 0;
    float SecondRect[3] = {};
    float ThirdRect[4] = {};
    uint8_t StateBlock[16] = {}; // from the top draw state
    uint32_t StateWords[2] = {};
    float Matrix[16] = {};
    uint32_t FrameValue = 0;
    // Without this word Parameters would span 196 to 308 and the compiler would add 4 unnamed tail
    // bytes to reach the 8-byte alignment. With it, Parameters spans 200 to 312 and every byte is
    // named.
    uint32_t Padding = 0;         // always written as 0
    uint8_t Parameters[112] = {}; // the effect's parameter block
};
// 312 is 200 bytes of fixed fields plus the 112-byte parameter block, already a multiple of the
// record's 8-byte alignment.
MIRZEL_PAYLOAD_SIZE(CustomEffectRecord, 312);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, Zero, 8);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, TextureId, 16);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, ArgumentBlocks, 20);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, ArgumentValue, 68);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, SecondRectValue, 72);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, SecondRect, 76);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, ThirdRect, 88);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, StateBlock, 104);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, StateWords, 120);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, Matrix, 128);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, FrameValue, 192);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, Padding, 196);
MIRZEL_PAYLOAD_OFFSET(CustomEffectRecord, Parameters, 200);

struct SetRenderTargetPayload {
    uint32_t ColorTextureId;  // -1 for none
    uint32_t DepthStencilId;  // -1 for none
};
MIRZEL_PAYLOAD_SIZE(SetRenderTargetPayload, 8);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetPayload, DepthStencilId, 4);

struct SetRenderTargetAndClearPayload {
    uint32_t ColorTextureId;
    // Fills bytes 4 to 7, so the depth-stencil id sits at offset 8 here, unlike
    // SetRenderTargetPayload where it is at 4.
    uint32_t Zero;
    uint32_t DepthStencilId;
    float ClearColor[4]; // r, g, b, a
    float ClearDepth;
    uint8_t StencilValue;
    uint8_t ClearColorFlag;
    uint8_t ClearDepthFlag;
    uint8_t ClearStencilFlag;
    // The four flag bytes end at 36; these four bytes bring the payload to its fixed 40.
    uint8_t Padding[4];
};
MIRZEL_PAYLOAD_SIZE(SetRenderTargetAndClearPayload, 40);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, Zero, 4);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, DepthStencilId, 8);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, ClearColor, 12);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, ClearDepth, 28);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, StencilValue, 32);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, ClearColorFlag, 33);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, ClearDepthFlag, 34);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, ClearStencilFlag, 35);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetAndClearPayload, Padding, 36);

// Disabled means the whole render target.
struct SetScissorPayload {
    // BackendBuffer writes only 0 or 1 here.
    uint8_t Enabled;
    // Three bytes carry X to its 4-byte alignment at offset 4.
    uint8_t Padding[3];
    float X;
    float Y;
    float Width;
    float Height;
    // The rectangle ends at byte 20; this word makes the payload 24 bytes.
    uint32_t TailPadding;
};
MIRZEL_PAYLOAD_SIZE(SetScissorPayload, 24);
MIRZEL_PAYLOAD_OFFSET(SetScissorPayload, Padding, 1);
MIRZEL_PAYLOAD_OFFSET(SetScissorPayload, X, 4);
MIRZEL_PAYLOAD_OFFSET(SetScissorPayload, Y, 8);
MIRZEL_PAYLOAD_OFFSET(SetScissorPayload, Width, 12);
MIRZEL_PAYLOAD_OFFSET(SetScissorPayload, Height, 16);
MIRZEL_PAYLOAD_OFFSET(SetScissorPayload, TailPadding, 20);

// Depth range 0 to 1.
struct SetViewportPayload {
    float X;
    float Y;
    float Width;
    float Height;
};
MIRZEL_PAYLOAD_SIZE(SetViewportPayload, 16);
MIRZEL_PAYLOAD_OFFSET(SetViewportPayload, Y, 4);
MIRZEL_PAYLOAD_OFFSET(SetViewportPayload, Width, 8);
MIRZEL_PAYLOAD_OFFSET(SetViewportPayload, Height, 12);

struct ResolveRenderTargetPayload {
    uint32_t SourceTextureId; // multisampled
    uint32_t DestinationTextureId;
};
MIRZEL_PAYLOAD_SIZE(ResolveRenderTargetPayload, 8);
MIRZEL_PAYLOAD_OFFSET(ResolveRenderTargetPayload, DestinationTextureId, 4);

struct SetStencilReferencePayload {
    // One byte of reference; the seven padding bytes keep the payload at 8 bytes.
    uint8_t Reference;
    uint8_t Padding[7];
};
MIRZEL_PAYLOAD_SIZE(SetStencilReferencePayload, 8);
MIRZEL_PAYLOAD_OFFSET(SetStencilReferencePayload, Padding, 1);

struct DrawIndexedInstancedPayload {
    uint32_t IndexCountPerInstance;
    uint32_t StartIndex;
    int32_t BaseVertex;
    uint32_t InstanceCount;
    uint32_t StartInstance;
    uint32_t Topology; // 0 = triangle list
};
MIRZEL_PAYLOAD_SIZE(DrawIndexedInstancedPayload, 24);
MIRZEL_PAYLOAD_OFFSET(DrawIndexedInstancedPayload, StartIndex, 4);
MIRZEL_PAYLOAD_OFFSET(DrawIndexedInstancedPayload, BaseVertex, 8);
MIRZEL_PAYLOAD_OFFSET(DrawIndexedInstancedPayload, InstanceCount, 12);
MIRZEL_PAYLOAD_OFFSET(DrawIndexedInstancedPayload, StartInstance, 16);
MIRZEL_PAYLOAD_OFFSET(DrawIndexedInstancedPayload, Topology, 20);

// Followed by the text and its terminating zero.
struct DebugGroupHead {
    // The text "abc" gives 4, making the whole payload 8 + 4 bytes.
    uint32_t TextLength; // bytes, terminating zero included
    uint32_t Unused;
};
MIRZEL_PAYLOAD_SIZE(DebugGroupHead, 8);
MIRZEL_PAYLOAD_OFFSET(DebugGroupHead, Unused, 4);

struct SetRenderTargetClearDeferResolvePayload {
    uint32_t ColorTextureId;
    uint32_t Format; // PixelFormat of the target
    uint32_t ResolveTextureId;
    uint32_t DepthStencilId;
    uint32_t SampleCount;
    float ClearColor[4]; // r, g, b, a
    uint8_t StencilValue;
    // Carries ClearDepth from byte 37 to its 4-byte alignment at 40.
    uint8_t Padding[3];
    float ClearDepth;
    // The four flag bytes end exactly at 48, so this payload needs no tail padding.
    uint8_t DeferResolve;
    // The flag order here is color, stencil, depth, unlike SetRenderTargetAndClearPayload's color,
    // depth, stencil, so positional initialization copied between the two would swap flags.
    uint8_t ClearColorFlag;
    uint8_t ClearStencilFlag;
    uint8_t ClearDepthFlag;
};
MIRZEL_PAYLOAD_SIZE(SetRenderTargetClearDeferResolvePayload, 48);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, Format, 4);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, ResolveTextureId, 8);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, DepthStencilId, 12);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, SampleCount, 16);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, ClearColor, 20);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, StencilValue, 36);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, Padding, 37);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, ClearDepth, 40);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, DeferResolve, 44);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, ClearColorFlag, 45);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, ClearStencilFlag, 46);
MIRZEL_PAYLOAD_OFFSET(SetRenderTargetClearDeferResolvePayload, ClearDepthFlag, 47);

// Also the payload of the resource command of the same name.
struct TransitionTexturePayload {
    uint32_t TextureId;
    uint32_t OldState; // TextureState
    uint32_t NewState;
    // Pads the payload to four words; written as 0.
    uint32_t Zero;
};
MIRZEL_PAYLOAD_SIZE(TransitionTexturePayload, 16);
MIRZEL_PAYLOAD_OFFSET(TransitionTexturePayload, OldState, 4);
MIRZEL_PAYLOAD_OFFSET(TransitionTexturePayload, NewState, 8);
MIRZEL_PAYLOAD_OFFSET(TransitionTexturePayload, Zero, 12);

struct TransitionDepthStencilPayload {
    uint32_t DepthStencilId;
    uint32_t Zero;
};
MIRZEL_PAYLOAD_SIZE(TransitionDepthStencilPayload, 8);
MIRZEL_PAYLOAD_OFFSET(TransitionDepthStencilPayload, Zero, 4);

struct ResolveAndCopyDepthStencilPayload {
    uint32_t SourceDepthStencilId;
    uint32_t DestinationTextureId;
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    uint32_t Height;
};
MIRZEL_PAYLOAD_SIZE(ResolveAndCopyDepthStencilPayload, 24);
MIRZEL_PAYLOAD_OFFSET(ResolveAndCopyDepthStencilPayload, DestinationTextureId, 4);
MIRZEL_PAYLOAD_OFFSET(ResolveAndCopyDepthStencilPayload, X, 8);
MIRZEL_PAYLOAD_OFFSET(ResolveAndCopyDepthStencilPayload, Y, 12);
MIRZEL_PAYLOAD_OFFSET(ResolveAndCopyDepthStencilPayload, Width, 16);
MIRZEL_PAYLOAD_OFFSET(ResolveAndCopyDepthStencilPayload, Height, 20);

} // namespace mirzel
