/*
 * Turns a capture file held in memory into a replay object. CaptureParse::Run takes fixed steps in
 * order: it checks the header and reads the section table, creates the replay with a creation
 * buffer and a release buffer, copies the text block, hands out a new image id for each capture
 * image, and then rebuilds paths, shaders, typefaces, image-data blocks, images and finally
 * command buffers. Later steps depend on earlier ones: shaders read the texts and image ids, and
 * images and image data record into the creation buffer. On any failure a message is logged and
 * the destructor releases the half-built replay. On success the replay is published and handed to
 * the caller.
 */
#include "capture/CommandBuffersCaptureReader.h"

#include "capture/CaptureCursor.h"
#include "capture/CaptureFormat.h"
#include "capture/CapturedBufferDecoder.h"
#include "capture/CapturedShaders.h"
#include "capture/CommandBuffersReplayObject.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "path/SharedPathData.h"
#include "recording/CommandBufferImpl.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/PixelFormat.h>
#include <mirzel/RenderingLibrary.h>

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;
namespace Format = CaptureFormat;

namespace {

// One entry of the header's section table: a record count (for the text block, a byte length) and
// the section's byte offset in the file.
struct Section {
    uint32_t Count = 0;
    uint64_t Offset = 0;
};

// Only the listed format versions are replayed; the version is also passed on to the shader and
// command-buffer decoders.
bool IsAcceptedVersion(uint8_t version)
{
    return version == 40 || version == 42 || version == 43 || version == 44 || version == 45;
}

class CaptureParse {
public:
    CaptureParse(const uint8_t* bytes, uint64_t size, ShaderManager* shaders, FontManager* fonts)
        : m_File(bytes, size)
        , m_ShaderManager(shaders)
        , m_Fonts(fonts)
    {
    }

    // Reached with a live replay only after a failed step, because Run clears m_Replay on success.
    ~CaptureParse()
    {
        if (m_Replay)
            m_Replay->Release();
    }

    CommandBuffersReplay* Run()
    {
        if (!ReadHeader() || !CreateReplay() || !ReadTexts() || !TakeImageIds() || !ReadPaths() ||
            !ReadShaders() || !ReadTypefaces() || !ReadImageData() || !ReadImages() || !ReadBuffers())
            return nullptr;
        m_Replay->Publish();
        // Clearing the member keeps the destructor from releasing the replay that is being
        // returned.
        return std::exchange(m_Replay, nullptr);
    }

private:
    // Logs the reason and returns false, so that steps can write `return Damaged(...)`.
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

    // The section's records lie inside the file and each takes at least
    // `minimum` bytes, so that no count asks for more than the file holds.
    bool ReadSection(uint32_t at, uint32_t minimum, Section& out, const char* what)
    {
        m_File.ReadAt(at, out.Count);
        m_File.ReadAt(at + 4, out.Offset);
        // Dividing instead of multiplying avoids overflow. For example, with a 1000-byte file,
        // offset 900 and a 8-byte minimum, at most 12 records fit, so a count of 13 is refused. A
        // minimum of zero checks only the offset.
        if (out.Offset > m_File.Size() || (minimum && out.Count > (m_File.Size() - out.Offset) / minimum))
            return Damaged(what);
        return true;
    }

    bool ReadHeader()
    {
        char magic[4] = {};
        // The magic is checked before the version, so a file of another kind gets the "not valid
        // capture" message.
        if (!m_File.ReadBytes(magic, 4) || std::memcmp(magic, Format::Magic, 4) != 0) {
            LibraryLogger::Log(Logging::Error, "This file is not valid capture");
            return false;
        }
        uint8_t version = 0;
        if (!m_File.Read(version))
            return Damaged("the header is cut short");
        if (!IsAcceptedVersion(version)) {
            LibraryLogger::LogParts(Logging::Error, "Version ", uint32_t(version),
                                    " is not supported by this executable.");
            return false;
        }
        m_Version = version;
        // The fixed-offset reads below rely on the file holding at least a whole header.
        if (m_File.Size() < Format::HeaderSize)
            return Damaged("the header is cut short");
        uint32_t platform = 0;
        m_File.ReadAt(Format::PlatformAt, platform);
        if (platform != Format::Platform64) {
            LibraryLogger::Log(Logging::Error, "This capture is from different Platform Configuration than this "
                                               "binary. Capture is x86 and current binary is x64");
            return false;
        }
        m_File.ReadAt(Format::WidthAt, m_Width);
        m_File.ReadAt(Format::HeightAt, m_Height);
        m_File.ReadAt(Format::ClippingAt, m_Clipping);
        if (!ReadSection(Format::ImagesAt, Format::ImageRecordHeaderSize, m_Images, "the image section") ||
            !ReadSection(Format::ImageDataAt, Format::ImageDataHeaderSize, m_ImageData, "the image-data section") ||
            !ReadSection(Format::BuffersAt, Format::BufferDescriptorSize, m_Buffers, "the command-buffer section") ||
            !ReadSection(Format::PathsAt, Format::PathRecordHeaderSize, m_Paths, "the path section") ||
            !ReadSection(Format::ShadersAt, 4, m_Shaders, "the shader section") ||
            !ReadSection(Format::TypefacesAt, 4, m_Typefaces, "the typeface section") ||
            !ReadSection(Format::TextBlockAt, 0, m_Texts, "the text block"))
            return false;
        // The text block's count is its byte length, which is why it is checked here instead of
        // through a record minimum.
        if (m_Texts.Count > m_File.Size() - m_Texts.Offset)
            return Damaged("the text block passes the end of the file");
        return true;
    }

    bool CreateReplay()
    {
        m_Replay = CommandBuffersReplayObject::Create();
        if (!m_Replay)
            return OutOfMemory();
        m_Replay->TargetWidth = m_Width;
        m_Replay->TargetHeight = m_Height;
        m_Replay->AntialiasedClipping = m_Clipping;
        const CommandBufferSettings settings = LibraryCommandBufferSettings(0);
        // The creation buffer collects image creations. It is owned through CreationBuffers once
        // pushed, or released here if the push fails.
        m_Creation = NewCommandBuffer(16, nullptr, nullptr, settings, 0, -1);
        if (m_Creation && !m_Replay->CreationBuffers.PushBack(m_Creation)) {
            m_Creation->Release();
            m_Creation = nullptr;
        }
        // The release buffer collects one DestroyImage per capture image, so releasing the replay
        // can drop what replaying created.
        m_Release = NewCommandBuffer(16, nullptr, nullptr, settings, 0, -1);
        m_Replay->ReleaseBuffer = m_Release;
        return (m_Creation && m_Release) || OutOfMemory();
    }

    bool ReadTexts()
    {
        // The copy gets a zero terminator after Count bytes, which CapturedShaderSources expects
        // of Texts.
        auto* texts = static_cast<char*>(LibraryAllocate(size_t(m_Texts.Count) + 1, 1));
        if (!texts)
            return OutOfMemory();
        std::memcpy(texts, m_File.Data() + m_Texts.Offset, m_Texts.Count);
        texts[m_Texts.Count] = 0;
        m_Replay->Texts = texts;
        m_Replay->TextLength = m_Texts.Count;
        return true;
    }

    bool TakeImageIds()
    {
        if (!m_Replay->ImageIds.Reserve(m_Images.Count + 1))
            return OutOfMemory();
        // Capture image i maps to ImageIds[i]. Shaders, typefaces and image data translate their
        // capture indices through this table, so it is filled before them.
        for (uint32_t i = 0; i < m_Images.Count; ++i)
            m_Replay->ImageIds.PushBack(Library::GetImageName().Id);
        return true;
    }

    bool ReadPaths()
    {
        CaptureReader cursor(m_File.Data(), m_File.Size());
        cursor.Seek(m_Paths.Offset);
        if (!m_Replay->Paths.Reserve(m_Paths.Count))
            return OutOfMemory();
        for (uint32_t i = 0; i < m_Paths.Count; ++i) {
            const uint8_t* record = cursor.Take(Format::PathRecordHeaderSize);
            if (!record)
                return Damaged("a path record is cut short");
            // Copies fields from the unaligned record header by offset, using each destination's
            // own size.
            auto field = [record](uint32_t at, auto& value) { std::memcpy(&value, record + at, sizeof(value)); };
            Rect bounds;
            field(0, bounds);
            Vec2 current;
            field(24, current);
            uint32_t commands = 0;
            uint32_t points = 0;
            uint32_t state = 0;
            uint64_t length = 0;
            field(32, commands);
            field(36, points);
            field(40, state);
            field(44, length);
            // Lengths are kept to 32 bits because AssignCommands takes a 32-bit length.
            if (length > cursor.Remaining() || length > 0xFFFFFFFFu)
                return Damaged("a path passes the end of the file");
            const uint8_t* bytes = cursor.Take(length);
            SharedPathData* path = SharedPathData::Create(0);
            if (!path)
                return OutOfMemory();
            // The path is stored before its commands are assigned, so the replay owns it even when
            // assignment fails.
            m_Replay->Paths.PushBack(path);
            if (!path->AssignCommands(bytes, uint32_t(length), commands))
                return OutOfMemory();
            path->SetStoredBounds(bounds);
            // A nonzero stored state is normalized to 1.
            path->RestoreCapturedState(points, current, state != 0 ? 1 : 0);
        }
        return true;
    }

    bool ReadShaders()
    {
        CaptureReader cursor(m_File.Data(), m_File.Size());
        cursor.Seek(m_Shaders.Offset);
        CapturedShaderSources sources;
        sources.Manager = m_ShaderManager;
        sources.Version = m_Version;
        // This points into ImageIds, which TakeImageIds has already filled and which is not
        // resized afterwards.
        sources.ImageIds = m_Replay->ImageIds.Data();
        sources.ImageCount = m_Replay->ImageIds.Size();
        sources.Texts = m_Replay->Texts;
        sources.TextLength = m_Replay->TextLength;
        return ReadCapturedShaders(cursor, m_Shaders.Count, sources, m_Replay->Shaders);
    }

    bool ReadTypefaces()
    {
        CaptureReader cursor(m_File.Data(), m_File.Size());
        cursor.Seek(m_Typefaces.Offset);
        m_Replay->Typefaces.Fonts = m_Fonts;
        return ReadCapturedTypefaces(cursor, m_Typefaces.Count, m_Replay->Typefaces);
    }

    bool ReadImageData()
    {
        CaptureReader cursor(m_File.Data(), m_File.Size());
        cursor.Seek(m_ImageData.Offset);
        if (!m_Replay->ImageDataBlocks.Reserve(m_ImageData.Count))
            return OutOfMemory();
        for (uint32_t i = 0; i < m_ImageData.Count; ++i) {
            uint32_t index = 0;
            uint64_t length = 0;
            if (!cursor.Read(index) || !cursor.Read(length))
                return Damaged("an image-data record is cut short");
            // The index is checked against the capture's image count before it is used to look up
            // the new image id.
            if (index >= m_Images.Count)
                return Damaged("image data updates an image the capture does not hold");
            if (length > cursor.Remaining() || length > 0xFFFFFFFFu)
                return Damaged("image data passes the end of the file");
            auto* block = static_cast<uint8_t*>(LibraryAllocate(length ? size_t(length) : 1, 1));
            if (!block)
                return OutOfMemory();
            // The copy is taken so the block does not depend on the capture buffer.
            std::memcpy(block, cursor.Take(length), size_t(length));
            m_Replay->ImageDataBlocks.PushBack({block, uint32_t(length), m_Replay->ImageIds[index]});
        }
        return true;
    }

    // Decoded PNG pixels, `length` bytes of level 0 in a block the creation
    // buffer owns; null (logged) when the data is no PNG of the described size.
    uint8_t* DecodePng(const uint8_t* data, uint64_t size, const ImageDescription& description, uint64_t length)
    {
        if (size > 0xFFFFFFFFu) {
            Damaged("an image does not decode");
            return nullptr;
        }
        ImageInfo info{};
        uint32_t first = 0;
        uint32_t decoded = 0;
        FrameResult frame{};
        // Decoding asks for a single frame in RGBA8. The result is usable only if one frame came
        // back with pixels of exactly the described width and height.
        const ImageDecodeResult result = Library::DecodeImageMemory(data, uint32_t(size), 0, 1, false, info, first,
                                                                    decoded, &frame, PixelFormat::RGBA8);
        const bool usable = result != ImageDecodeResult::Failure && decoded == 1 && frame.Pixels &&
                            uint32_t(info.Width) == description.Width && info.Height == description.Height;
        uint8_t* block = nullptr;
        if (usable) {
            // The copy has the size computed for level 0 by the caller, not the decoder's own
            // buffer size.
            block = static_cast<uint8_t*>(LibraryAllocate(size_t(length), 1));
            if (block)
                std::memcpy(block, frame.Pixels, size_t(length));
            else
                OutOfMemory();
        } else {
            Damaged("an image does not decode");
        }
        // Decoded frames are freed on every path, because the pixels have already been copied or
        // rejected.
        for (uint32_t i = 0; i < decoded; ++i)
            Library::FreeDecodedImage((&frame)[i].Pixels);
        return block;
    }

    bool ReadImages()
    {
        CaptureReader cursor(m_File.Data(), m_File.Size());
        cursor.Seek(m_Images.Offset);
        if (!m_Replay->ImageSizes.Reserve(m_Images.Count))
            return OutOfMemory();
        for (uint32_t i = 0; i < m_Images.Count; ++i) {
            ImageDescription description{};
            uint64_t length = 0;
            uint32_t png = 0;
            // The description is read as raw bytes, followed by the stored length and a PNG flag.
            if (!cursor.ReadBytes(&description, sizeof(description)) || !cursor.Read(length) || !cursor.Read(png))
                return Damaged("an image record is cut short");
            if (length > cursor.Remaining())
                return Damaged("an image passes the end of the file");
            const uint8_t* data = cursor.Take(length);
            const uint32_t id = m_Replay->ImageIds[i];
            // A zero-area image is refused before anything is recorded for it.
            if (description.Width == 0 || description.Height == 0)
                return Damaged("an image has no area");
            m_Replay->ImageSizes.PushBack(ImageSize{int32_t(id), float(description.Width), float(description.Height)});
            // A record without data creates an empty image of the described size.
            if (length == 0) {
                m_Creation->CreateImage(Image{id}, description);
            } else {
                uint64_t pixelLength = length;
                uint8_t* pixels = nullptr;
                if (png) {
                    if (description.Format != 0 && description.Format != 53)
                        return Damaged("an image stored as PNG is not described as 4-byte pixels");
                    // The PNG holds level 0 in RGBA8.
                    pixelLength = ComputeSurfaceByteSize(description.Width, description.Height, 0);
                    if (pixelLength == 0 || pixelLength > 0xFFFFFFFFu)
                        return Damaged("an image does not decode");
                    pixels = DecodePng(data, length, description, pixelLength);
                    if (!pixels)
                        return false;
                    // The decoded PNG supplies only level 0, so the created image is given one mip
                    // level.
                    description.MipLevels = 1;
                } else {
                    const uint64_t needed = Format::CapturedImageSize(description);
                    // The stored data may be longer than the described size; all of it is copied,
                    // and only shorter data is refused.
                    if (needed == 0 || length < needed)
                        return Damaged("an image holds fewer bytes than its size");
                    if (length > 0xFFFFFFFFu)
                        return Damaged("an image is too large");
                    pixels = static_cast<uint8_t*>(LibraryAllocate(size_t(length), 1));
                    if (!pixels)
                        return OutOfMemory();
                    std::memcpy(pixels, data, size_t(length));
                }
                m_Creation->CreateImageWithData(Image{id}, description, pixels, uint32_t(pixelLength), true);
            }
            // Every capture image, with or without data, gets a matching destroy in the release
            // buffer.
            m_Release->DestroyImage(Image{id});
        }
        return true;
    }

    bool ReadBuffers()
    {
        // With no buffers, the cursor and decoder are skipped entirely.
        if (m_Buffers.Count == 0)
            return true;
        CaptureReader cursor(m_File.Data(), m_File.Size());
        cursor.Seek(m_Buffers.Offset);
        return DecodeCapturedCommandBuffers(cursor, m_Buffers.Count, m_Version, *m_Replay);
    }

    CaptureReader m_File;
    ShaderManager* m_ShaderManager;
    FontManager* m_Fonts;
    uint32_t m_Version = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_Clipping = 0;
    Section m_Images;
    Section m_ImageData;
    Section m_Buffers;
    Section m_Paths;
    Section m_Shaders;
    Section m_Typefaces;
    Section m_Texts;
    CommandBuffersReplayObject* m_Replay = nullptr;
    CommandBufferImpl* m_Creation = nullptr;
    CommandBufferImpl* m_Release = nullptr;
};

} // namespace

CommandBuffersReplay* ParseCommandBuffersCapture(const void* bytes, uint64_t size, ShaderManager* shaders,
                                                 FontManager* fonts)
{
    // A null pointer is treated as an empty file, so the header check fails with a message instead
    // of reading through it.
    CaptureParse parse(static_cast<const uint8_t*>(bytes), bytes ? size : 0, shaders, fonts);
    return parse.Run();
}

} // namespace mirzel
