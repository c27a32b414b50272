/*
 * Encodes tightly packed RGBA pixels to JPEG or PNG in memory through the stb writers, and returns
 * a block from the library allocator that the caller then owns. Each entry point gets the
 * allocator and rejects null pixels, zero sides and sizes beyond the int arithmetic stb uses. It
 * then passes MemoryWriteStream::Write to the writer, with the stream as its context. The stream
 * appends each chunk to one growing block and hands it over only when the writer reported success
 * and no append failed. Otherwise its destructor frees the block and the caller gets {null, 0}.
 */
#include "image/StbImage.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/ImageCodec.h>

#include <cstring>

namespace mirzel::Library {
namespace {

// Collects the encoder's output in one growing block of the library allocator,
// which becomes the result.
class MemoryWriteStream {
public:
    explicit MemoryWriteStream(IAllocator& allocator)
        : m_Allocator(allocator)
    {
    }

    // Frees the block unless Release handed it over, so a failed or abandoned encode leaves
    // nothing allocated.
    ~MemoryWriteStream()
    {
        if (m_Data)
            m_Allocator.Free(m_Data);
    }

    MemoryWriteStream(const MemoryWriteStream&) = delete;
    MemoryWriteStream& operator=(const MemoryWriteStream&) = delete;

    // The writer's callback. The cast relies on each caller passing the MemoryWriteStream itself
    // as the writer's context.
    static void Write(void* context, void* bytes, int size)
    {
        static_cast<MemoryWriteStream*>(context)->Append(static_cast<const uint8_t*>(bytes), size);
    }

    // Hands the block over; {null, 0} when writing failed.
    ImageEncodedResult Release(bool encoded)
    {
        // In each of these cases the block stays in m_Data and the destructor frees it.
        if (!encoded || m_Failed || m_Size == 0)
            return {};
        ImageEncodedResult result{m_Data, static_cast<uint32_t>(m_Size)};
        m_Data = nullptr;
        return result;
    }

private:
    void Append(const uint8_t* bytes, int size)
    {
        if (m_Failed || size <= 0)
            return;
        const uint64_t needed = m_Size + uint64_t(size);
        // The result carries its size as uint32_t, so output that would pass that limit fails the
        // whole encode.
        if (needed > UINT32_MAX) {
            m_Failed = true;
            return;
        }
        if (needed > m_Capacity) {
            // Capacity starts at 16 KiB and doubles until the chunk fits. A first chunk of 20000
            // bytes tries 16384, then settles on 32768.
            uint64_t capacity = m_Capacity ? m_Capacity * 2 : InitialCapacity;
            while (capacity < needed)
                capacity *= 2;
            void* grown = m_Allocator.Reallocate(m_Data, capacity);
            if (!grown) {
                m_Failed = true;
                return;
            }
            m_Data = grown;
            m_Capacity = capacity;
        }
        std::memcpy(static_cast<uint8_t*>(m_Data) + m_Size, bytes, size_t(size));
        m_Size = needed;
    }

    static constexpr uint64_t InitialCapacity = 16 * 1024;

    IAllocator& m_Allocator;
    void* m_Data = nullptr;
    uint64_t m_Size = 0;
    uint64_t m_Capacity = 0;
    bool m_Failed = false;
};

// stb works in int: larger images would wrap its arithmetic.
bool WithinEncodingLimits(const char* entryPoint, uint32_t width, uint32_t height, uint32_t maxDimension)
{
    // The pixel product is taken in 64 bits so it cannot wrap before the comparison.
    if (width <= maxDimension && height <= maxDimension && uint64_t(width) * height <= MaxImagePixels)
        return true;
    Logging::LibraryLogger::LogParts(Logging::Error, entryPoint, ": an image of ", width, " x ", height,
                                     " pixels is too large to encode!");
    return false;
}

IAllocator* AllocatorFor(const char* entryPoint)
{
    IAllocator* allocator = GetLibraryAllocator();
    // The null allocator is still returned after the report, and each entry point then returns an
    // empty result.
    if (!allocator)
        ReportLibraryNotInitialized(entryPoint);
    return allocator;
}

} // namespace

ImageEncodedResult EncodeRGBAImageMemoryToJPEG(const void* rgba, uint32_t width, uint32_t height, int32_t quality)
{
    IAllocator* allocator = AllocatorFor("mirzel::Library::EncodeRGBAImageMemoryToJPEG");
    // Frame headers store each side in 16 bits.
    if (!allocator || !rgba || width == 0 || height == 0 ||
        !WithinEncodingLimits("EncodeRGBAImageMemoryToJPEG", width, height, 65535))
        return {};
    // Zero asks for the default quality of 90. Any other value is clamped into 1..100, so 150
    // becomes 100 and -5 becomes 1.
    if (quality == 0)
        quality = 90;
    quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;

    MemoryWriteStream stream(*allocator);
    const bool encoded =
        StbImage::WriteJpeg(&MemoryWriteStream::Write, &stream, int(width), int(height), rgba, quality);
    return stream.Release(encoded);
}

ImageEncodedResult EncodeRGBAImageMemoryToPNG(const void* rgba, uint32_t width, uint32_t height)
{
    IAllocator* allocator = AllocatorFor("mirzel::Library::EncodeRGBAImageMemoryToPNG");
    if (!allocator || !rgba || width == 0 || height == 0 ||
        !WithinEncodingLimits("EncodeRGBAImageMemoryToPNG", width, height, UINT32_MAX))
        return {};

    MemoryWriteStream stream(*allocator);
    // Rows are packed at four bytes per pixel of the width. Passing UINT32_MAX as the side limit
    // leaves the pixel count as the only PNG size limit.
    const bool encoded =
        StbImage::WritePng(&MemoryWriteStream::Write, &stream, int(width), int(height), rgba, int(width * 4));
    return stream.Release(encoded);
}

} // namespace mirzel::Library
