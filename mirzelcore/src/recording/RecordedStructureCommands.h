#pragma once

#include "recording/RecordFieldTypes.h"

// Sublayers, nested command buffers, markers and blur effects. Layout
// conventions as in RecordedShapeCommands.h.

namespace mirzel {

#pragma pack(push, 1)

struct ApplyBlurEffectCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ApplyBlurEffectCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    float Blur = 0.0f;
    uint8_t Padding8[8] = {};
};

struct ApplyBlurEffectInRectCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ApplyBlurEffectInRectCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    float Blur = 0.0f;
    uint8_t Padding8[4] = {};
    RecordedRect Rect;
};

// ShaderReferences and CompositionName are in-memory addresses (of Shader
// objects the buffer holds counted references to, and of the sublayer's
// composition name), valid only while the recording buffer lives. A record
// read from a file carries capture indices and text offsets there instead;
// no reader may dereference the stored values before mapping them back.
struct DrawSublayerCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawSublayerCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0; // of the sublayer's paint
    uint8_t Alpha = 0;
    uint8_t Padding9[3] = {};
    int32_t PaintValue60 = 0;    // the sublayer paint's value at offset 60
    int32_t SublayerBufferId = 0;
    uint8_t Padding20[4] = {};
    uint64_t ShaderReferences[3] = {}; // in-memory addresses, see above
    uint64_t ShaderCount = 0;
    uint8_t Padding56[8] = {};
    RecordedMatrix ParentTransform; // the parent's transform at the end of the sublayer
    uint64_t CompositionName = 0;   // in-memory address, see above; 0 for none
    int32_t DescriptionValue64 = 0; // the sublayer description's value at offset 64
    int32_t CompositionId = 0;
    RecordedMatrix CompositionMatrix;
};

struct DrawCommandBufferCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawCommandBufferCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[7] = {};
    uint64_t NestedBufferIndex = 0; // into the buffer's list of nested command buffers
};

struct PushMarkerCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::PushMarkerCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[7] = {};
    uint64_t MarkerIndex = 0; // into the buffer's marker names
};

struct PopMarkerCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::PopMarkerCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[15] = {};
};

#pragma pack(pop)

MIRZEL_RECORD_FIELD(ApplyBlurEffectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ApplyBlurEffectCommand, Blur, 4);
MIRZEL_RECORD_FIELD(ApplyBlurEffectCommand, Padding8, 8);

MIRZEL_RECORD_FIELD(ApplyBlurEffectInRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ApplyBlurEffectInRectCommand, Blur, 4);
MIRZEL_RECORD_FIELD(ApplyBlurEffectInRectCommand, Padding8, 8);
MIRZEL_RECORD_FIELD(ApplyBlurEffectInRectCommand, Rect, 12);

MIRZEL_RECORD_FIELD(DrawSublayerCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, PaintValue60, 12);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, SublayerBufferId, 16);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, Padding20, 20);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, ShaderReferences, 24);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, ShaderCount, 48);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, Padding56, 56);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, ParentTransform, 64);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, CompositionName, 128);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, DescriptionValue64, 136);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, CompositionId, 140);
MIRZEL_RECORD_FIELD(DrawSublayerCommand, CompositionMatrix, 144);

MIRZEL_RECORD_FIELD(DrawCommandBufferCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawCommandBufferCommand, NestedBufferIndex, 8);

MIRZEL_RECORD_FIELD(PushMarkerCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(PushMarkerCommand, MarkerIndex, 8);

MIRZEL_RECORD_FIELD(PopMarkerCommand, Padding1, 1);

} // namespace mirzel
