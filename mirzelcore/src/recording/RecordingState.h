#pragma once

#include "memory/MemorySources.h"
#include "recording/RecordedCommands.h"

#include <mirzel/GeometryTypes.h>

#include <pyq/DynArrayVector.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The lazily recorded state of a command buffer: clip entries waiting to be
// written, the scissor, and the states that Save keeps.

namespace mirzel {

enum class ClipKind : int8_t {
    Empty = -1,
    Rect = 0,
    RoundedRect = 1,
    Circle = 2,
    Image = 3,
    Path = 4,
    Quad = 5,
    ImageEx = 6,
};

// The record type a clip kind is written as; false for Empty and unknown kinds.
bool ClipKindRecordType(ClipKind kind, RecordedCommandType& type);

// A clip shape formed when it was pushed: the whole record to write (type
// byte included) and the transform current at the push.
struct ClipEntry {
    uint8_t Record[80] = {};
    ClipKind Kind = ClipKind::Empty;
    uint8_t Padding81[15] = {};
    Matrix4 Transform;

    template <RecordedCommandRecord Record> void AssignShape(ClipKind kind, const Record& record)
    {
        static_assert(sizeof(Record) <= sizeof(ClipEntry::Record));
        std::memset(this->Record, 0, sizeof(this->Record));
        std::memcpy(this->Record, &record, sizeof(record));
        Kind = kind;
    }

    template <RecordedCommandRecord Record> const Record& As() const
    {
        return *reinterpret_cast<const Record*>(this->Record);
    }
};
static_assert(sizeof(ClipEntry) == 160 && offsetof(ClipEntry, Kind) == 80 && offsetof(ClipEntry, Transform) == 96 &&
              std::is_trivially_copyable_v<ClipEntry>);

// Same kind and type, same clip values, ids and flags, shapes within
// GeometryTolerance (or exactly, for rectangles and circles), the same path
// data and transforms within ZeroTolerance.
bool ClipEntriesEqual(const ClipEntry& a, const ClipEntry& b);

// The clipping of one draw, handed to the scene instead of clip records.
#pragma pack(push, 1)
struct OwnClipEntry {
    uint32_t RecordIndex = 0; // of the draw record it belongs to
    int32_t EdgeFlags = 0;    // OwnClipFromEntries when only clip entries made it
    RecordedRect Rect;
    float Translation[3] = {}; // matrix elements 3, 7, 11
    float Scale[3] = {};       // matrix elements 0, 5, 10
};
#pragma pack(pop)
inline constexpr int32_t OwnClipFromEntries = INT32_MIN;
static_assert(sizeof(OwnClipEntry) == 52 && offsetof(OwnClipEntry, Rect) == 8 &&
              offsetof(OwnClipEntry, Translation) == 28 && offsetof(OwnClipEntry, Scale) == 40 &&
              std::is_trivially_copyable_v<OwnClipEntry>);

// {0, 0, 0, 16384, 16384}; a scissor equal to it within GeometryTolerance
// means no scissor.
inline constexpr Rect DefaultScissor{ 0.0f, 0.0f, 0.0f, 16384.0f, 16384.0f };
inline constexpr int32_t DefaultScissorFlags = 1;
bool IsDefaultScissor(const Rect& scissor);

using ClipEntryList = pyq::dyn_array_vector<ClipEntry, LibraryMemory>;

struct ClipState {
    ClipEntryList Entries;
    // Entries already written. Wider than the stored format needs, so that it
    // never wraps.
    uint64_t FlushedCount = 0;
    uint8_t Pending = 0;
    uint8_t ResetPending = 0;
    uint8_t ScissorChanged = 0;
    int32_t ScissorFlags = DefaultScissorFlags;
    Rect Scissor = DefaultScissor;
    Rect LastEmittedScissor = DefaultScissor;
    // Union of the transformed bounds of every clip since the last reset.
    Rect ClipBounds{};

    // Copies everything, reusing this state's storage. False (logged) when
    // the entries cannot be copied; the other fields are copied anyway.
    bool CopyFrom(const ClipState& other);
    // No entries, default scissor, nothing pending; keeps the storage.
    void Reset();
};

// One Save.
struct CommandBufferState {
    ClipState Clip;
    uint64_t DrawCount = 0;
    Matrix4 Transform;
    uint8_t HasClip = 0;
    uint8_t HasTransform = 0;

    // Takes over `other`'s entry storage, leaving it empty.
    void MoveConstruct(CommandBufferState& other);
};

} // namespace mirzel
