/*
 * Rebuilds captured command buffers from a run of fixed-size descriptors, each followed by its
 * stream and side stores. Each descriptor is checked against the remaining bytes and the replay's
 * tables. Then a buffer is made with room for the command upgrade and linked into the buffer tree
 * by its depth. Last, the buffer is filled with recording state, stream bytes, upgraded commands
 * and side stores. The Decoder keeps stacks across records: open buffers that can take sublayers,
 * sublayer counts still due, owners still awaiting referenced buffers, and the placements that
 * upgrades report. Records must be decoded in capture order.
 */
#include "capture/CapturedBufferDecoder.h"

#include "base/LibrarySettings.h"
#include "capture/CaptureCursor.h"
#include "capture/CaptureFormat.h"
#include "capture/CapturedBufferAccess.h"
#include "capture/CommandBuffersReplayObject.h"
#include "capture/UpgradeCapturedCommands.h"
#include "logging/LibraryLogger.h"
#include "math/MatrixDecomposition.h"
#include "path/SharedPathData.h"

#include <mirzel/Shader.h>

#include <cstring>
#include <string_view>

namespace mirzel {

using Logging::LibraryLogger;
namespace B = CaptureFormat::Buffer;

namespace {

// A decoded buffer that later sublayer records can attach to. FirstPlacement and PlacementCount
// mark the run of m_Placements that its own upgrade added.
struct OpenBuffer {
    CommandBufferImpl* Buffer;
    int32_t Depth;
    uint32_t FirstPlacement;
    uint32_t PlacementCount;
};

// A buffer whose referenced buffers have not all arrived; Remaining counts down as each is
// attached.
struct PendingReferences {
    CommandBufferImpl* Owner;
    uint32_t Remaining;
};

// Descriptor fields can lie at any alignment, so each is read with memcpy.
template <class T>
T Field(const uint8_t* descriptor, uint32_t offset)
{
    T value;
    std::memcpy(&value, descriptor + offset, sizeof(T));
    return value;
}

class Decoder {
public:
    // Upgrading reads images, paint objects, typefaces, texts and image sizes through these
    // pointers and counts, taken from the replay as it stands now.
    Decoder(CaptureReader& cursor, uint32_t version, CommandBuffersReplayObject& replay)
        : m_Cursor(cursor)
        , m_Version(version)
        , m_Replay(replay)
    {
        m_Tables.ImageIds = replay.ImageIds.Data();
        m_Tables.ImageCount = replay.ImageIds.Size();
        m_Tables.Shaders = replay.Shaders.Data();
        m_Tables.ShaderCount = replay.Shaders.Size();
        m_Tables.Typefaces = replay.Typefaces.Ids.Data();
        m_Tables.TypefaceCount = replay.Typefaces.Ids.Size();
        m_Tables.Texts = replay.Texts;
        m_Tables.TextLength = replay.TextLength;
        m_Tables.ImageSizes = replay.ImageSizes.Data();
        m_Tables.ImageSizeCount = replay.ImageSizes.Size();
    }

    // Stops at the first failing record; the buffers built before it stay with the replay.
    bool Decode(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (!DecodeOne())
                return false;
        }
        return true;
    }

private:
    bool Damaged(const char* what)
    {
        LibraryLogger::LogParts(Logging::Error, "This capture is damaged: ", what);
        return false;
    }

    bool OutOfMemory()
    {
        LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
        return false;
    }

    // Takes `count` entries of `width` bytes at the cursor.
    const uint8_t* TakeArray(uint64_t count, uint32_t width, const char* what)
    {
        // The division keeps `count * width` from overflowing: a count of 2^62 with width 8 fails
        // here instead of wrapping to a small size.
        if (count > m_Cursor.Remaining() / width) {
            Damaged(what);
            return nullptr;
        }
        const uint8_t* bytes = m_Cursor.Take(count * width);
        // After the check passes, a null from Take is replaced by a non-null pointer, so callers
        // read null only as damage.
        return bytes ? bytes : reinterpret_cast<const uint8_t*>("");
    }

    bool DecodeOne()
    {
        const uint8_t* d = m_Cursor.Take(CaptureFormat::BufferDescriptorSize);
        if (!d)
            return Damaged("a command-buffer record is cut short");
        const uint64_t storage = Field<uint64_t>(d, B::StorageSize);
        const uint64_t used = Field<uint64_t>(d, B::UsedLength);
        const uint64_t records = Field<uint64_t>(d, B::RecordCount);
        // The 16 is the padding added to the capacity below, so storage + 16 cannot pass the
        // stream's maximum.
        if (storage > m_Cursor.Remaining() || storage > CommandStream::MaximumCapacity - 16)
            return Damaged("a command stream passes the end of the file");
        // Each record takes at least 16 bytes of used length: used 48 allows up to 3 records.
        if (used > storage || records > used / 16)
            return Damaged("a command stream holds more than its storage");
        const int32_t target = Field<int32_t>(d, B::TargetImage);
        // -1 means the buffer has no target image; any other value must index the replay's image
        // ids.
        if (target != -1 && (target < 0 || uint32_t(target) >= m_Replay.ImageIds.Size()))
            return Damaged("a command buffer renders into an image the capture does not hold");
        const int32_t depth = Field<int32_t>(d, B::Depth);
        if (depth < 0)
            return Damaged("a command buffer has a negative depth");
        const uint32_t shaderCount = Field<uint32_t>(d, B::SublayerShaderCount);
        // A sublayer entry has room for three paint objects, and every index must fall inside the
        // decoded paint table before any is used.
        if (shaderCount > 3)
            return Damaged("a sublayer holds more than 3 paint objects");
        for (uint32_t i = 0; i < shaderCount; ++i) {
            if (Field<uint32_t>(d, B::SublayerShaders + 4 * i) >= m_Tables.ShaderCount)
                return Damaged("a sublayer refers to a paint object the capture does not hold");
        }

        const int32_t targetId = target == -1 ? -1 : int32_t(m_Replay.ImageIds[uint32_t(target)]);
        // Storage 1000 with an upgrade room of 200 gives a capacity of 1216. A room that would
        // pass the maximum is left out, and the capacity stays 1016.
        uint64_t capacity = storage + 16;
        if (const uint64_t room = UpgradeRoom(m_Version, used); room <= CommandStream::MaximumCapacity - capacity)
            capacity += room;
        CommandBufferImpl* buffer =
            NewCommandBuffer(capacity, nullptr, nullptr, LibraryCommandBufferSettings(0), 0, targetId);
        if (!buffer)
            return OutOfMemory();
        // A buffer made but not valid is released here, as nothing owns it yet.
        if (!buffer->IsValid()) {
            buffer->Release();
            return OutOfMemory();
        }
        CommandBufferImpl* parent = nullptr;
        // Before linking, the buffer belongs to nobody, so a failed link releases it.
        if (!Link(*buffer, d, depth, parent)) {
            buffer->Release();
            return false;
        }
        // Linked: the replay frees the buffer from here on, whatever follows.
        return Restore(*buffer, d, parent, storage, used, records, depth);
    }

    // A non-zero depth marks a sublayer. Its parent is the newest open buffer of smaller depth
    // whose sublayer count is not used up. A depth-zero record with no pending owner becomes a new
    // root. Otherwise it is the next referenced buffer of the newest pending owner. In every case,
    // the buffer's own referenced count is then pushed as pending.
    bool Link(CommandBufferImpl& buffer, const uint8_t* d, int32_t depth, CommandBufferImpl*& parent)
    {
        if (!m_Open.Reserve(1) || !m_ChildCounts.Reserve(1) || !m_Pending.Reserve(1))
            return OutOfMemory();
        if (depth != 0) {
            // Open buffers at this depth or deeper are siblings or their children, so none of them
            // can hold this sublayer.
            while (!m_Open.Empty() && m_Open[m_Open.Size() - 1].Depth >= depth)
                m_Open.Resize(m_Open.Size() - 1);
            // Owners whose expected sublayers have all arrived are dropped together with their
            // open entry.
            while (!m_ChildCounts.Empty() && m_ChildCounts[m_ChildCounts.Size() - 1] == 0 && !m_Open.Empty()) {
                m_ChildCounts.Resize(m_ChildCounts.Size() - 1);
                m_Open.Resize(m_Open.Size() - 1);
            }
            if (m_Open.Empty())
                return Damaged("a sublayer comes without a buffer to hold it");
            if (!m_ChildCounts.Empty())
                --m_ChildCounts[m_ChildCounts.Size() - 1];
            OpenBuffer& open = m_Open[m_Open.Size() - 1];
            parent = open.Buffer;
            // Restore searches this copy of the parent's placement run for this buffer's matrix.
            m_ParentPlacements = open;
            SublayerEntry entry;
            entry.Child = &buffer;
            entry.ShaderCount = Field<uint32_t>(d, B::SublayerShaderCount);
            auto& held = CapturedBufferAccess::Shaders(*parent);
            // Reserved before any AddRef, so that each reference taken below also gets its entry
            // in the parent's list.
            if (!held.Reserve(held.Size() + uint32_t(entry.ShaderCount)))
                return OutOfMemory();
            for (uint32_t i = 0; i < entry.ShaderCount; ++i) {
                entry.Shaders[i] = m_Tables.Shaders[Field<uint32_t>(d, B::SublayerShaders + 4 * i)];
                entry.Shaders[i]->AddRef();
                held.PushBack(entry.Shaders[i]);
            }
            entry.Inline = Field<uint32_t>(d, B::DrawnAsReferenced) != 0 ? 1 : 0;
            auto& sublayers = CapturedBufferAccess::Sublayers(*parent);
            auto& nested = CapturedBufferAccess::NestedBuffers(*parent);
            if (!sublayers.Reserve(1) || (entry.Inline && !nested.Reserve(1)))
                return OutOfMemory();
            // Captures list siblings in reverse: each goes to the front of
            // its kind to give back the recorded order. Drawn children
            // arrive after the referenced buffers and are taken to follow
            // them in the list, as recording them after the buffers drawn
            // by index does.
            if (entry.Inline) {
                uint32_t drawnChildren = 0;
                for (const SublayerEntry& sibling : sublayers)
                    drawnChildren += sibling.Inline;
                // Example: with 2 referenced buffers and 1 drawn child already placed, at is 2.
                // The new child goes in front of the earlier drawn one and stays after the
                // referenced buffers.
                const uint32_t at = nested.Size() >= drawnChildren ? nested.Size() - drawnChildren : 0;
                nested.PushBack(NestedBuffer{});
                // The PushBack grows the array by one, and the move shifts the entries from `at`
                // onward into that space.
                std::memmove(nested.Data() + at + 1, nested.Data() + at,
                             (nested.Size() - 1 - at) * sizeof(NestedBuffer));
                nested[at] = NestedBuffer{&buffer, 1};
                // Counted among the parent's referenced buffers, though it
                // arrives as a sublayer.
                CountAgainstPending(parent);
            }
            sublayers.PushBack(entry);
            // The new entry goes to the front of the sublayer list, which turns the captured
            // reverse order back into the recorded one.
            std::memmove(static_cast<void*>(sublayers.Data() + 1), sublayers.Data(),
                         (sublayers.Size() - 1) * sizeof(SublayerEntry));
            sublayers[0] = entry;
        } else if (m_Pending.Empty()) {
            if (!m_Replay.Roots.PushBack(&buffer))
                return OutOfMemory();
            // A new root starts a new tree, so no earlier open buffer or sublayer count can apply
            // to what follows.
            m_Open.Clear();
            m_ChildCounts.Clear();
        } else {
            PendingReferences& pending = m_Pending[m_Pending.Size() - 1];
            auto& nested = CapturedBufferAccess::NestedBuffers(*pending.Owner);
            if (!nested.PushBack(NestedBuffer{}))
                return OutOfMemory();
            // Referenced buffers also arrive in reverse, so each goes to the front.
            std::memmove(nested.Data() + 1, nested.Data(), (nested.Size() - 1) * sizeof(NestedBuffer));
            nested[0] = NestedBuffer{&buffer, 1};
            if (--pending.Remaining == 0)
                m_Pending.Resize(m_Pending.Size() - 1);
            // The number of sublayer records that follow for this buffer, counted down as each one
            // is linked.
            m_ChildCounts.PushBack(Field<uint32_t>(d, B::SublayerCount));
        }
        const uint32_t referenced = Field<uint32_t>(d, B::ReferencedCount);
        // Pushed last, so this buffer's own referenced buffers, which come next, are attached to
        // it before those of older owners.
        if (referenced != 0 && !m_Pending.PushBack(PendingReferences{&buffer, referenced}))
            return OutOfMemory();
        return true;
    }

    // Finds the newest pending entry of `owner` and counts down one arrival, removing the entry at
    // zero while keeping the order of the others. Nothing happens if `owner` has no pending entry.
    void CountAgainstPending(CommandBufferImpl* owner)
    {
        for (uint32_t i = m_Pending.Size(); i-- > 0;) {
            if (m_Pending[i].Owner != owner)
                continue;
            if (--m_Pending[i].Remaining == 0) {
                std::memmove(m_Pending.Data() + i, m_Pending.Data() + i + 1,
                             (m_Pending.Size() - i - 1) * sizeof(PendingReferences));
                m_Pending.Resize(m_Pending.Size() - 1);
            }
            return;
        }
    }

    bool Restore(CommandBufferImpl& buffer, const uint8_t* d, CommandBufferImpl* parent, uint64_t storage,
                 uint64_t used, uint64_t records, int32_t depth)
    {
        // The steps run in order: links and clip modes, descriptor state, stream bytes, command
        // upgrade, sublayer placement, then side stores.
        CapturedBufferAccess::RestoreLinks(buffer, parent, depth, Field<uint32_t>(d, B::BufferId));
        const bool option = GetLibrarySettings().EnableAAClipping;
        const bool storedStencil = Field<uint32_t>(d, B::StencilClipping) != 0;
        const bool storedAntialiased = Field<uint32_t>(d, B::AntialiasedClipping) != 0;
        // A capture made with anti-aliased clipping falls back to the stencil
        // without the option; with it, stencil clipping is anti-aliased.
        const bool stencil = storedStencil || (storedAntialiased && !option);
        // Traced: with the option off, stored (stencil 0, anti-aliased 1) gives both flags set.
        // With the option on, stored (1, 0) also gives both set, and stored (0, 1) gives stencil 0
        // and clip mask 1.
        const bool antialiased = storedAntialiased || (option && stencil);
        CapturedBufferAccess::RestoreClipModes(buffer, stencil, antialiased);
        uint32_t slotCount = 0;
        const CapturedBufferAccess::StateSlot* slots = CapturedBufferAccess::StateSlots(slotCount);
        for (uint32_t i = 0; i < slotCount; ++i) {
            void* field = slots[i].Field(buffer);
            // A widened slot is a u32 in the descriptor but one byte in the buffer; any non-zero
            // value becomes 1.
            if (slots[i].Widened)
                *static_cast<uint8_t*>(field) = Field<uint32_t>(d, slots[i].Offset) != 0 ? 1 : 0;
            else
                std::memcpy(field, d + slots[i].Offset, slots[i].Width);
        }

        // Storage was checked against the remaining bytes when the descriptor was read, and
        // nothing has been taken since.
        const uint8_t* stream = m_Cursor.Take(storage);
        if (!CapturedBufferAccess::RestoreStream(buffer, stream, storage, used, records))
            return OutOfMemory();

        // Pushed before the upgrade, so `before` marks where this buffer's placements start and
        // later sublayers can find it as a parent.
        if (!m_Open.PushBack(OpenBuffer{&buffer, depth, m_Placements.Size(), 0}))
            return OutOfMemory();
        const uint32_t before = m_Placements.Size();
        switch (UpgradeCapturedCommands(buffer, m_Version, m_Tables, m_Placements)) {
        case UpgradeResult::Done:
            break;
        case UpgradeResult::Damaged:
            return false;
        case UpgradeResult::OutOfMemory:
            return false;
        }
        m_Open[m_Open.Size() - 1].PlacementCount = m_Placements.Size() - before;

        if (parent) {
            bool found = false;
            // Only the parent's own placements are searched, matched by buffer id. The first match
            // wins.
            for (uint32_t i = 0; i < m_ParentPlacements.PlacementCount && !found; ++i) {
                const SublayerPlacement& placement = m_Placements[m_ParentPlacements.FirstPlacement + i];
                if (placement.BufferId == buffer.BufferId()) {
                    // Recording's own inverse, so that a replayed layer maps
                    // points back exactly as the recorded one did.
                    Matrix4 inverse;
                    Inverse(placement.Transform, inverse);
                    CapturedBufferAccess::RestorePlacement(buffer, placement.Transform, inverse);
                    found = true;
                }
            }
            // Without a match, the sublayer keeps the matrices it was created with; decoding goes
            // on after the warning.
            if (!found)
                LibraryLogger::Log(Logging::Warning,
                                   "Running a possibly corrupted replay, missing sublayer information!");
        }
        return RestoreSideStores(buffer, d);
    }

    bool RestoreSideStores(CommandBufferImpl& buffer, const uint8_t* d)
    {
        const uint32_t firstPath = Field<uint32_t>(d, B::FirstPath);
        const uint32_t pathCount = Field<uint32_t>(d, B::PathCount);
        // Subtracting instead of adding keeps firstPath + pathCount from wrapping in 32 bits.
        if (firstPath > m_Replay.Paths.Size() || pathCount > m_Replay.Paths.Size() - firstPath)
            return Damaged("a command buffer refers to paths the capture does not hold");
        auto& paths = CapturedBufferAccess::Paths(buffer);
        if (!paths.Reserve(pathCount))
            return OutOfMemory();
        for (uint32_t i = 0; i < pathCount; ++i) {
            SharedPathData* path = m_Replay.Paths[firstPath + i];
            // The buffer takes its own reference on each shared path it lists.
            path->AddRef();
            paths.PushBack(path);
        }

        const uint32_t firstData = Field<uint32_t>(d, B::FirstImageData);
        const uint32_t dataCount = Field<uint32_t>(d, B::ImageDataCount);
        if (firstData > m_Replay.ImageDataBlocks.Size() || dataCount > m_Replay.ImageDataBlocks.Size() - firstData)
            return Damaged("a command buffer refers to image data the capture does not hold");
        for (uint32_t i = 0; i < dataCount; ++i) {
            const CommandBuffersReplayObject::ImageData& data = m_Replay.ImageDataBlocks[firstData + i];
            // Image data blocks are applied in capture order through the buffer's own UpdateImage.
            buffer.UpdateImage(Image{data.ImageId}, data.Bytes, data.Length, false);
        }

        const uint64_t textLength = Field<uint64_t>(d, B::TextLength);
        const uint8_t* text = TakeArray(textLength, 1, "a command buffer's texts pass the end of the file");
        // If TakeArray failed, it has already logged, so only false is returned. Texts longer than
        // 32 bits can hold are damage, since the text store is sized in u32.
        if (!text || textLength > 0xFFFFFFFFu)
            return text ? Damaged("a command buffer's texts are too long") : false;
        auto& texts = CapturedBufferAccess::TextBytes(buffer);
        if (!texts.Resize(uint32_t(textLength)))
            return OutOfMemory();
        if (textLength)
            std::memcpy(texts.Data(), text, size_t(textLength));

        // Retired records are skipped: their bytes are taken from the cursor but kept nowhere.
        if (!TakeArray(Field<uint64_t>(d, B::RetiredCount), 8, "a command buffer's records pass the end of the file"))
            return false;

        const uint64_t dashCount = Field<uint64_t>(d, B::U32Count);
        const uint8_t* dashBytes = TakeArray(dashCount, 4, "a command buffer's dash values pass the end of the file");
        if (!dashBytes)
            return false;
        auto& dashes = CapturedBufferAccess::DashValues(buffer);
        if (!dashes.Resize(uint32_t(dashCount)))
            return OutOfMemory();
        if (dashCount)
            std::memcpy(dashes.Data(), dashBytes, size_t(dashCount * 4));

        const uint64_t glyphCount = Field<uint64_t>(d, B::U64Count);
        const uint8_t* glyphBytes = TakeArray(glyphCount, 8, "a command buffer's glyphs pass the end of the file");
        if (!glyphBytes)
            return false;
        auto& glyphs = CapturedBufferAccess::GlyphEntries(buffer);
        if (!glyphs.Resize(uint32_t(glyphCount)))
            return OutOfMemory();
        if (glyphCount)
            std::memcpy(static_cast<void*>(glyphs.Data()), glyphBytes, size_t(glyphCount * 8));

        return RestoreMarkerNames(buffer, Field<uint64_t>(d, B::MarkerNameCount));
    }

    bool RestoreMarkerNames(CommandBufferImpl& buffer, uint64_t count)
    {
        // Each name begins with an 8-byte length, so there can be no more names than remaining
        // bytes divided by 8.
        if (count > m_Cursor.Remaining() / 8)
            return Damaged("a command buffer's marker names pass the end of the file");
        auto& names = CapturedBufferAccess::MarkerNames(buffer);
        if (!names.Resize(uint32_t(count)))
            return OutOfMemory();
        for (uint32_t i = 0; i < uint32_t(count); ++i) {
            uint64_t length = 0;
            // Checking the length against the remaining bytes means the Take below returns the
            // whole name.
            if (!m_Cursor.Read(length) || length > m_Cursor.Remaining())
                return Damaged("a marker name passes the end of the file");
            const auto* bytes = reinterpret_cast<const char*>(m_Cursor.Take(length));
            // Emptied and appended to: Assign's copy for long text trips GCC's
            // maybe-uninitialized warning when inlined here at -O3.
            if (length && !(names[i].Assign({}) && names[i].Append(std::string_view(bytes, size_t(length)))))
                return OutOfMemory();
        }
        return true;
    }

    CaptureReader& m_Cursor;
    uint32_t m_Version;
    CommandBuffersReplayObject& m_Replay;
    CapturedTables m_Tables;
    pyq::dyn_array_vector<OpenBuffer, LibraryMemory> m_Open;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_ChildCounts;
    pyq::dyn_array_vector<PendingReferences, LibraryMemory> m_Pending;
    pyq::dyn_array_vector<SublayerPlacement, LibraryMemory> m_Placements;
    // Set by Link for the current sublayer and read by Restore for the same record.
    OpenBuffer m_ParentPlacements{};
};

} // namespace

// The decoder and its stacks live for this one call.
bool DecodeCapturedCommandBuffers(CaptureReader& cursor, uint32_t count, uint32_t version,
                                  CommandBuffersReplayObject& replay)
{
    Decoder decoder(cursor, version, replay);
    return decoder.Decode(count);
}

} // namespace mirzel
