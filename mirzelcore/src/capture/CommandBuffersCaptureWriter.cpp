/*
 * Serializes a set of command buffers, everything their commands reach, into one capture byte
 * block. CaptureWriterRun walks each root buffer depth-first through its sublayers and nested
 * buffers, writing each buffer as it is reached. While it writes, it fills shared index tables
 * (images, shaders, typefaces, texts), a path list, an image-update list and a list of created
 * images. The later sections come from those tables in a fixed order, and each section's {count;
 * offset} descriptor in the header is patched once its position is known. Images without queued
 * pixels are read back from the scene's textures, optionally scrambled, and formats 0 and 53 are
 * stored as PNG.
 */
#include "capture/CommandBuffersCaptureWriter.h"

#include "capture/CaptureBytesObject.h"
#include "capture/CaptureCursor.h"
#include "capture/CaptureFormat.h"
#include "capture/CapturedBufferAccess.h"
#include "capture/CapturedShaders.h"
#include "capture/CapturedTypefaces.h"
#include "capture/ObfuscateCaptureImage.h"
#include "capture/RemapCommandsForCapture.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "path/SharedPathData.h"
#include "resources/TextureManager.h"
#include "threading/RenderThread.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/PixelFormat.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/RendererBackend.h>

#include <atomic>
#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;
namespace Format = CaptureFormat;

namespace {

// Room the output starts with; captures of a page are rarely smaller.
constexpr uint64_t InitialCapacity = 0x100000;
// Buffers written per capture at most: references shared in a diamond
// pattern multiply, and a capture that large is no use to anyone.
constexpr uint32_t MaxWrittenBuffers = 1u << 16;
// Parent value of a root node. No node index can reach it, because the node count is capped at
// MaxWrittenBuffers.
constexpr uint32_t NoParent = 0xFFFFFFFFu;

// Process-wide, so a failed texture read back is reported once across all captures, not once per
// image.
std::atomic<bool> g_ReadBackFailureLogged{false};

// Image ids in messages; the sign, when there is one, goes in front.
uint32_t Magnitude(int32_t id)
{
    // Widening before negating keeps INT32_MIN representable: -(int64_t)-2147483648 is 2147483648,
    // which fits in uint32_t.
    return id < 0 ? uint32_t(-int64_t(id)) : uint32_t(id);
}

// One visit of a buffer in the walk. The same buffer reached through two parents gets two nodes
// and is written twice.
struct WalkNode {
    CommandBufferImpl* Buffer;
    uint32_t Parent; // node index, NoParent for an argument
};

// A pixel update for the image at table position Index. Data borrows the buffer's pixel block and
// is null when the block index was out of range.
struct ImageDataEntry {
    uint32_t Index;
    const void* Data;
    uint64_t Length;
};

// An image created by a captured buffer. Data is null for creations without pixels, and then the
// image is written with no pixel bytes.
struct CreatedImage {
    int32_t Id;
    ImageDescription Description;
    const void* Data;
    uint64_t Length;
};

struct PathEntry {
    SharedPathData* Data;
};

// Frees a scratch allocation on every way out.
class ScratchBlock {
public:
    ScratchBlock() = default;
    ~ScratchBlock() { Reset(); }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    // Frees any earlier block first, so one ScratchBlock holds at most one allocation. Sizes of 0
    // or above 0xFFFFFFFF give null, which callers report as out of memory.
    uint8_t* Allocate(uint64_t size)
    {
        Reset();
        if (size == 0 || size > 0xFFFFFFFFu)
            return nullptr;
        m_Data = static_cast<uint8_t*>(LibraryAllocate(size_t(size), 16));
        return m_Data;
    }
    void Reset()
    {
        if (m_Data)
            LibraryFree(m_Data, 16);
        m_Data = nullptr;
    }
    uint8_t* Data() const { return m_Data; }

private:
    uint8_t* m_Data = nullptr;
};

class CaptureWriterRun {
public:
    CaptureWriterRun(const CaptureSceneView& scene, int32_t mode, CaptureByteBlock& out)
        : m_Scene(scene)
        , m_Mode(mode)
        , m_Writer(out)
    {
        // The index tables append the strings they meet to this block, which becomes the last
        // section.
        m_Tables.Texts = &m_Texts;
    }

    // The section order is required. Rewriting the buffers' streams fills the image, shader and
    // typeface tables and the text block. Writing shaders may add further images and texts, so
    // images and the text block come after them.
    bool Run(CommandBuffer* const* buffers, uint32_t count)
    {
        if (!WriteHeader() || !WriteBuffers(buffers, count) || !WritePaths() || !WriteShaderTypefaceAndRetiredSections() ||
            !WriteImageData() || !WriteImages() || !WriteTextBlock())
            return false;
        return !m_Writer.Failed() || OutOfMemory();
    }

private:
    bool OutOfMemory()
    {
        LibraryLogger::Log(Logging::Error, "Unable to write the capture: out of memory!");
        return false;
    }

    // {count; offset} at `at`, the offset being where the writer stands.
    bool PatchDescriptor(uint32_t at, uint32_t count)
    {
        // The count sits at `at` and the 64-bit offset 4 bytes later. The offset is the current
        // position, so it must be patched just before the section's first byte is written.
        return m_Writer.Patch<uint32_t>(at, count) && m_Writer.Patch<uint64_t>(at + 4, m_Writer.Position());
    }

    bool WriteHeader()
    {
        m_Writer.WriteBytes(Format::Magic, 4);
        m_Writer.Write<uint8_t>(Format::CurrentVersion);
        m_Writer.Write<uint32_t>(Format::Platform64);
        m_Writer.Write<uint32_t>(m_Scene.TargetWidth);
        m_Writer.Write<uint32_t>(m_Scene.TargetHeight);
        // The header region up to the clipping flag starts zeroed; the descriptors living there
        // are patched in later.
        m_Writer.WriteZeros(Format::ClippingAt - Format::ImagesAt);
        m_Writer.Write<uint32_t>(m_Scene.AntialiasedClipping ? 1 : 0);
        // The buffer section starts right after the header. Only its count is unknown until the
        // walk ends.
        m_Writer.Patch<uint64_t>(Format::BuffersAt + 4, Format::HeaderSize);
        return !m_Writer.Failed() || OutOfMemory();
    }

    // Walks the parent chain from `node` up, including `node` itself. Example: A draws B and B
    // draws A. Pushing A with B's node as parent reaches A's node, so the cycle is reported.
    bool IsAncestor(uint32_t node, const CommandBufferImpl* buffer) const
    {
        for (uint32_t at = node; at != NoParent; at = m_Nodes[at].Parent) {
            if (m_Nodes[at].Buffer == buffer)
                return true;
        }
        return false;
    }

    bool Push(CommandBufferImpl* buffer, uint32_t parent)
    {
        if (!buffer)
            return true;
        if (IsAncestor(parent, buffer)) {
            LibraryLogger::Log(Logging::Error, "Unable to capture command buffers that draw each other in a cycle!");
            return false;
        }
        if (m_Nodes.Size() >= MaxWrittenBuffers) {
            LibraryLogger::LogParts(Logging::Error, "Unable to capture more than ", MaxWrittenBuffers,
                                    " command buffers at once!");
            return false;
        }
        // The stack holds node indices, not pointers, so growing m_Nodes cannot leave dangling
        // entries.
        if (!m_Nodes.PushBack(WalkNode{buffer, parent}) || !m_Stack.PushBack(m_Nodes.Size() - 1))
            return OutOfMemory();
        return true;
    }

    bool WriteBuffers(CommandBuffer* const* buffers, uint32_t count)
    {
        uint32_t written = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Each root starts its own walk with no parent; nodes from earlier roots stay in
            // m_Nodes, but their chains are never reached.
            if (!Push(static_cast<CommandBufferImpl*>(buffers[i]), NoParent))
                return false;
            while (!m_Stack.Empty()) {
                const uint32_t node = m_Stack[m_Stack.Size() - 1];
                // LIFO pop: a buffer is written before its children, and the last pushed child
                // comes out first.
                m_Stack.Resize(m_Stack.Size() - 1);
                CommandBufferImpl& buffer = *m_Nodes[node].Buffer;
                auto& sublayers = CapturedBufferAccess::Sublayers(buffer);
                for (const SublayerEntry& entry : sublayers) {
                    if (!Push(entry.Child, node))
                        return false;
                }
                // A nested buffer that a sublayer already draws inline was just pushed as that
                // sublayer, so it is skipped here to avoid writing it twice under the same parent.
                for (const NestedBuffer& nested : CapturedBufferAccess::NestedBuffers(buffer)) {
                    bool drawnChild = false;
                    for (const SublayerEntry& entry : sublayers)
                        drawnChild = drawnChild || (entry.Inline && entry.Child == nested.Buffer);
                    if (!drawnChild && !Push(nested.Buffer, node))
                        return false;
                }
                if (!WriteBuffer(buffer))
                    return false;
                ++written;
            }
        }
        // The count is known only after the walk, because shared children and the cycle check make
        // it differ from `count`.
        return m_Writer.Patch<uint32_t>(Format::BuffersAt, written) || OutOfMemory();
    }

    bool WriteBuffer(CommandBufferImpl& buffer)
    {
        namespace B = Format::Buffer;
        // Zero-initialized, so fields left unset, such as sublayer shaders for a root, are written
        // as 0.
        uint8_t d[Format::BufferDescriptorSize] = {};
        // The field width is sizeof(value), so each argument's type decides how many bytes land in
        // the descriptor; the casts below choose that width.
        auto put = [&d](uint32_t at, auto value) { std::memcpy(d + at, &value, sizeof(value)); };

        // Queued creations keep their pixels until the scene applies them.
        const auto& blocks = buffer.PixelBlocks();
        // These entries only collect descriptions and borrowed pixel pointers. WriteImages pairs
        // them with table ids later, which needs the buffers unchanged until then.
        for (const ImageCreation& creation : buffer.ImageCreations()) {
            if (!m_Created.PushBack(CreatedImage{creation.Id, creation.Description, nullptr, 0}))
                return OutOfMemory();
        }
        for (const ImageCreationWithData& creation : buffer.ImageCreationsWithData()) {
            // An out-of-range pixel block index gives null data and length 0 rather than a
            // failure.
            const PixelBlock* block = creation.PixelBlock < blocks.Size() ? &blocks[uint32_t(creation.PixelBlock)]
                                                                          : nullptr;
            if (!m_Created.PushBack(CreatedImage{creation.Id, creation.Description, block ? block->Data : nullptr,
                                                 block ? block->Length : 0}))
                return OutOfMemory();
        }

        const auto& paths = CapturedBufferAccess::Paths(buffer);
        // FirstPath and FirstImageData are positions in the capture-wide lists, so a reader can
        // slice its own run out of them.
        put(B::FirstPath, m_Paths.Size());
        put(B::PathCount, paths.Size());
        for (SharedPathData* path : paths) {
            if (!m_Paths.PushBack(PathEntry{path}))
                return OutOfMemory();
        }

        put(B::FirstImageData, m_ImageData.Size());
        put(B::ImageDataCount, buffer.ImageUpdates().Size());
        for (const ImageUpdate& update : buffer.ImageUpdates()) {
            uint32_t index = 0;
            // IndexOf returning false is treated as an allocation failure; the id is looked up in
            // or added to the image table.
            if (!m_Tables.Images.IndexOf(update.Id, index))
                return OutOfMemory();
            const PixelBlock* block = update.PixelBlock < blocks.Size() ? &blocks[uint32_t(update.PixelBlock)] : nullptr;
            if (!m_ImageData.PushBack(ImageDataEntry{index, block ? block->Data : nullptr, block ? block->Length : 0}))
                return OutOfMemory();
        }

        const CommandStream& stream = CapturedBufferAccess::Stream(buffer);
        put(B::StorageSize, uint64_t(stream.Capacity()));
        put(B::UsedLength, uint64_t(stream.Length()));
        put(B::RecordCount, uint64_t(buffer.GetCommandCount()));
        put(B::StencilClipping, uint32_t(CapturedBufferAccess::UsesStencil(buffer)));
        const int32_t depth = CapturedBufferAccess::NestingDepth(buffer);
        put(B::Depth, uint32_t(depth));
        put(B::BufferId, buffer.BufferId());

        // Depth 0 buffers keep zeros here. For a nested buffer, the sublayer entry in its parent
        // that points to it supplies up to 3 shader indices and the inline flag.
        if (depth > 0 && buffer.Parent()) {
            for (const SublayerEntry& entry : CapturedBufferAccess::Sublayers(*buffer.Parent())) {
                if (entry.Child != &buffer)
                    continue;
                // Clamped to 3, the number of shader slots in the descriptor.
                const auto shaders = uint32_t(entry.ShaderCount < 3 ? entry.ShaderCount : 3);
                put(B::SublayerShaderCount, shaders);
                for (uint32_t i = 0; i < shaders; ++i) {
                    uint32_t index = 0;
                    if (!m_Tables.Shaders.IndexOf(uint64_t(reinterpret_cast<uintptr_t>(entry.Shaders[i])), index))
                        return OutOfMemory();
                    put(B::SublayerShaders + 4 * i, index);
                }
                put(B::DrawnAsReferenced, uint32_t(entry.Inline ? 1 : 0));
                break;
            }
        }

        const auto& texts = CapturedBufferAccess::TextBytes(buffer);
        const auto& glyphs = CapturedBufferAccess::GlyphEntries(buffer);
        const auto& dashes = CapturedBufferAccess::DashValues(buffer);
        const auto& markers = CapturedBufferAccess::MarkerNames(buffer);
        put(B::TextLength, uint64_t(texts.Size()));
        put(B::U64Count, uint64_t(glyphs.Size()));
        put(B::U32Count, uint64_t(dashes.Size()));
        uint32_t slotCount = 0;
        const CapturedBufferAccess::StateSlot* slots = CapturedBufferAccess::StateSlots(slotCount);
        for (uint32_t i = 0; i < slotCount; ++i) {
            const void* field = slots[i].Field(buffer);
            // Widened slots are one-byte flags stored as a 32-bit 0 or 1; the rest are copied raw
            // at their own width.
            if (slots[i].Widened)
                put(slots[i].Offset, uint32_t(*static_cast<const uint8_t*>(field) != 0));
            else
                std::memcpy(d + slots[i].Offset, field, slots[i].Width);
        }
        put(B::ReferencedCount, CapturedBufferAccess::NestedBuffers(buffer).Size());
        put(B::SublayerCount, CapturedBufferAccess::Sublayers(buffer).Size());
        put(B::AntialiasedClipping, uint32_t(CapturedBufferAccess::UsesClipMask(buffer)));
        put(B::MarkerNameCount, uint64_t(markers.Size()));

        // The stream goes out as a rewritten copy: the buffer stays as it is.
        ScratchBlock copy;
        // The whole capacity is copied but only the first Length bytes are remapped. Remapping
        // turns scene handles into table indices and fills the tables.
        if (stream.Capacity()) {
            if (!copy.Allocate(stream.Capacity()))
                return OutOfMemory();
            std::memcpy(copy.Data(), stream.Data(), size_t(stream.Capacity()));
            switch (RemapCommandsForCapture(copy.Data(), stream.Length(), buffer.GetCommandCount(), m_Tables)) {
            case RemapResult::Done:
                break;
            case RemapResult::OutOfMemory:
                return OutOfMemory();
            }
        }

        // -1 marks a buffer with no target image; otherwise the target becomes its image table
        // index.
        int32_t target = -1;
        if (buffer.TargetImage() != -1) {
            uint32_t index = 0;
            if (!m_Tables.Images.IndexOf(buffer.TargetImage(), index))
                return OutOfMemory();
            target = int32_t(index);
        }
        put(B::TargetImage, target);

        m_Writer.WriteBytes(d, sizeof(d));
        // With zero capacity the scratch pointer is null and zero bytes are written.
        m_Writer.WriteBytes(copy.Data(), stream.Capacity());
        m_Writer.WriteBytes(texts.Data(), texts.Size());
        // Trailing arrays follow the stream in descriptor order: text bytes, dash floats, glyph
        // pairs, then each marker name as a 64-bit length and its bytes.
        for (float dash : dashes)
            m_Writer.Write(dash);
        for (const Vec2& glyph : glyphs)
            m_Writer.WriteBytes(&glyph, sizeof(glyph));
        for (const LibraryString& name : markers) {
            m_Writer.Write<uint64_t>(name.Size());
            m_Writer.WriteBytes(name.Data(), name.Size());
        }
        return !m_Writer.Failed() || OutOfMemory();
    }

    bool WritePaths()
    {
        // A path shared by several buffers appears once per buffer, matching each buffer's
        // FirstPath/PathCount run.
        PatchDescriptor(Format::PathsAt, m_Paths.Size());
        for (const PathEntry& entry : m_Paths) {
            const SharedPathData& path = *entry.Data;
            uint32_t key[5] = {};
            path.GetAtlasKey(key);
            m_Writer.WriteBytes(key, sizeof(key));
            // A 32-bit zero follows the five-word key in every path record.
            m_Writer.Write<uint32_t>(0);
            const Vec2 current = path.CurrentPoint();
            m_Writer.Write(current.X);
            m_Writer.Write(current.Y);
            m_Writer.Write<uint32_t>(path.CommandCount());
            m_Writer.Write<uint32_t>(path.PointCount());
            m_Writer.Write<uint32_t>(path.LineSegmentsState());
            m_Writer.Write<uint64_t>(path.Bytes().Length());
            m_Writer.WriteBytes(path.Bytes().Data(), path.Bytes().Length());
        }
        return !m_Writer.Failed() || OutOfMemory();
    }

    // The retired section is always empty.
    bool WriteShaderTypefaceAndRetiredSections()
    {
        // Written before the images because WriteCapturedShaders is given the image table and the
        // text block and can add to both.
        PatchDescriptor(Format::ShadersAt, m_Tables.Shaders.Size());
        if (!WriteCapturedShaders(m_Writer, m_Tables.Shaders, m_Tables.Images, m_Texts))
            return false;
        PatchDescriptor(Format::RetiredAt, 0);
        PatchDescriptor(Format::TypefacesAt, m_Tables.Typefaces.Size());
        if (!WriteCapturedTypefaces(m_Writer, m_Tables.Typefaces, m_Scene.Fonts))
            return false;
        return !m_Writer.Failed() || OutOfMemory();
    }

    bool WriteImageData()
    {
        PatchDescriptor(Format::ImageDataAt, m_ImageData.Size());
        for (const ImageDataEntry& entry : m_ImageData) {
            m_Writer.Write<uint32_t>(entry.Index);
            m_Writer.Write<uint64_t>(entry.Data ? entry.Length : 0);
            if (entry.Data)
                m_Writer.WriteBytes(entry.Data, entry.Length);
        }
        return !m_Writer.Failed() || OutOfMemory();
    }

    const CreatedImage* FindCreated(int32_t id) const
    {
        for (const CreatedImage& created : m_Created) {
            if (created.Id == id)
                return &created;
        }
        return nullptr;
    }

    // The pixels of an image the scene holds, read back from its texture.
    bool ReadBack(int32_t id, ImageDescription& description, ScratchBlock& pixels, uint64_t& length)
    {
        TextureRecord record{};
        if (!m_Scene.FindImage || !m_Scene.FindImage(m_Scene.Scene, id, record)) {
            LibraryLogger::LogParts(Logging::Warning,
                                    "Unable to find image info while capturing rend file, aborting! Image id: ",
                                    id < 0 ? "-" : "", Magnitude(id));
            return false;
        }
        description = ImageDescription{};
        description.Width = record.Desc.Width;
        description.Height = record.Desc.Height;
        description.Usage = record.Desc.Flags;
        description.Format = uint32_t(record.Desc.Format);
        description.Values16[0] = record.Desc.TileMode;
        description.Values16[1] = record.Desc.BaseAlignment;
        description.ContentWidth = record.Desc.ContentWidth;
        description.ContentHeight = record.Desc.ContentHeight;
        description.Value36 = int32_t(record.Desc.OriginKind);
        description.MipLevels = uint16_t(record.Desc.MipLevels);
        description.Value56 = 1;
        length = 0;
        if (description.Usage & Format::RenderSurfaceFlag)
            return true;
        length = Format::CapturedImageSize(description);
        if (length == 0)
            return true;
        if (!pixels.Allocate(length))
            return OutOfMemory();
        // Zeroed first, so a failed or skipped read leaves zeros rather than stale memory.
        std::memset(pixels.Data(), 0, size_t(length));
        const TextureRegion region{0, 0, description.Width, description.Height};
        // Only checked when there is a backend to read from.
        if (m_Scene.Backend)
            CheckRenderThread("mirzel::SerializeCommandBuffersCapture");
        const bool read = m_Scene.Backend && m_Scene.Backend->ReadTexture(record.TextureId, region, pixels.Data());
        // A failed read does not stop the capture; the exchange limits the warning to the first
        // failure in the process.
        if (!read && !g_ReadBackFailureLogged.exchange(true, std::memory_order_relaxed))
            LibraryLogger::LogParts(Logging::Warning, "Unable to read back image ", Magnitude(id),
                                    " for a capture: its pixels are written as zeros");
        return true;
    }

    bool WriteImages()
    {
        // Images only referenced by commands were added while the streams
        // were rewritten; the table is complete now.
        PatchDescriptor(Format::ImagesAt, m_Tables.Images.Size());
        for (uint32_t i = 0; i < m_Tables.Images.Size(); ++i) {
            const int32_t id = m_Tables.Images[i];
            ImageDescription description{};
            const uint8_t* data = nullptr;
            uint64_t length = 0;
            ScratchBlock readBack;
            if (const CreatedImage* created = FindCreated(id)) {
                description = created->Description;
                // Render surfaces and creations without pixels keep length 0 and write no pixel
                // bytes.
                if (!(description.Usage & Format::RenderSurfaceFlag) && created->Data) {
                    data = static_cast<const uint8_t*>(created->Data);
                    length = created->Length;
                }
            } else {
                if (!ReadBack(id, description, readBack, length))
                    return false;
                data = readBack.Data();
            }

            ScratchBlock obfuscated;
            // Modes 1 and 2 work on a copy, because `data` may point into a captured buffer or the
            // read-back block.
            if (m_Mode != 0 && length != 0) {
                if (!obfuscated.Allocate(length))
                    return OutOfMemory();
                std::memcpy(obfuscated.Data(), data, size_t(length));
                Obfuscate(description, obfuscated.Data(), length);
                data = obfuscated.Data();
            }

            ImageEncodedResult png{};
            uint32_t pngFlag = 0;
            const uint64_t levelZero = ComputeSurfaceByteSize(description.Width, description.Height, 0);
            // Formats 0 and 53 are stored as PNG. Level-zero size is computed with format 0;
            // shorter data fails rather than letting the encoder read past the end.
            if ((description.Format == 0 || description.Format == 53) && length != 0) {
                if (length < levelZero) {
                    LibraryLogger::LogParts(Logging::Error, "Unable to capture image ", Magnitude(id),
                                            ": its pixel data is shorter than its size");
                    return false;
                }
                png = Library::EncodeRGBAImageMemoryToPNG(data, description.Width, description.Height);
                if (!png.Data) {
                    LibraryLogger::LogParts(Logging::Error, "Unable to encode image ", Magnitude(id), " for a capture");
                    return false;
                }
                data = static_cast<const uint8_t*>(png.Data);
                length = png.Size;
                pngFlag = 1;
            }
            m_Writer.WriteBytes(&description, sizeof(description));
            m_Writer.Write<uint64_t>(length);
            // pngFlag tells the reader whether the bytes are PNG or raw pixels.
            m_Writer.Write<uint32_t>(pngFlag);
            m_Writer.WriteBytes(data, length);
            // Freed only after WriteBytes has taken the bytes.
            if (png.Data)
                Library::FreeEncodedImage(png.Data);
            if (m_Writer.Failed())
                return OutOfMemory();
        }
        return true;
    }

    void Obfuscate(const ImageDescription& description, uint8_t* pixels, uint64_t length)
    {
        // A MipLevels of 0 counts as one level.
        const uint32_t levels = description.MipLevels ? description.MipLevels : 1;
        uint64_t at = 0;
        // The 32 cap keeps the shifts below the width of uint32_t.
        for (uint32_t level = 0; level < levels && level < 32; ++level) {
            // Each level halves, with a floor of 1. Example: width 5 gives 5, 2, 1, 1 for levels 0
            // to 3.
            const uint32_t w = (description.Width >> level) ? (description.Width >> level) : 1;
            const uint32_t h = (description.Height >> level) ? (description.Height >> level) : 1;
            const uint64_t size = ComputeSurfaceByteSize(w, h, description.Format);
            // `at` never passes `length`, so the subtraction cannot wrap. A level that does not
            // fit ends the pass and leaves the rest unchanged.
            if (size > length - at)
                break;
            // Mode 1 passes true and mode 2 passes false.
            ObfuscateCaptureImage(m_Mode == 1, pixels + at, w, h, PixelFormat(description.Format));
            at += size;
        }
    }

    bool WriteTextBlock()
    {
        // Last, because every earlier section can append to m_Texts.
        PatchDescriptor(Format::TextBlockAt, m_Texts.Size());
        m_Writer.WriteBytes(m_Texts.Data(), m_Texts.Size());
        return !m_Writer.Failed() || OutOfMemory();
    }

    const CaptureSceneView& m_Scene;
    int32_t m_Mode;
    CaptureWriter m_Writer;
    CaptureByteBlock m_Texts;
    CaptureIndexTables m_Tables;
    pyq::dyn_array_vector<WalkNode, LibraryMemory> m_Nodes;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_Stack;
    pyq::dyn_array_vector<PathEntry, LibraryMemory> m_Paths;
    pyq::dyn_array_vector<ImageDataEntry, LibraryMemory> m_ImageData;
    pyq::dyn_array_vector<CreatedImage, LibraryMemory> m_Created;
};

} // namespace

CaptureBytes* SerializeCommandBuffersCapture(const CaptureSceneView& scene, CommandBuffer* const* buffers,
                                             uint32_t count, int32_t mode)
{
    // A null array with a nonzero count is treated as an empty capture, which still gets a header
    // and empty sections.
    if (count && !buffers)
        count = 0;
    CaptureBytesObject* bytes = CaptureBytesObject::Create();
    // A failed Create or Reserve releases what exists and returns null, as the other failures do.
    if (!bytes || !bytes->Block().Reserve(InitialCapacity)) {
        if (bytes)
            bytes->Release();
        LibraryLogger::Log(Logging::Error, "Unable to write the capture: out of memory!");
        return nullptr;
    }
    bool written = false;
    {
        // Scoped so the run, its writer and scratch lists are gone before the block is published
        // or released.
        CaptureWriterRun run(scene, mode, bytes->Block());
        written = run.Run(buffers, count);
    }
    if (!written) {
        bytes->Release();
        return nullptr;
    }
    bytes->Publish();
    return bytes;
}

} // namespace mirzel
