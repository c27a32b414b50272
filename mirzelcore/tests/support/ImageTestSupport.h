#pragma once

#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace mirzel::testing {

using Bytes = std::vector<uint8_t>;

// Runs the library on a counting allocator; every test must hand back all it
// was given.
class ImageCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderingLibraryParams params;
        params.Allocator = &m_Allocator;
        params.LogHandler = &m_Log;
        params.LogLevel = Logging::Trace;
        m_Library = IRenderingLibrary::Initialize(params);
        ASSERT_NE(m_Library, nullptr);
        m_Log.Clear();
        m_Baseline = m_Allocator.Outstanding();
    }

    void TearDown() override
    {
        m_Allocator.NeverFail();
        EXPECT_EQ(m_Allocator.Outstanding(), m_Baseline) << "blocks leaked by the image functions";
        if (m_Library)
            m_Library->Uninitialize();
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    size_t Live() const { return m_Allocator.Outstanding() - m_Baseline; }

    // Copies the encoded bytes and frees the library's block.
    static Bytes Take(ImageEncodedResult encoded)
    {
        Bytes bytes;
        if (encoded.Data) {
            const auto* begin = static_cast<const uint8_t*>(encoded.Data);
            bytes.assign(begin, begin + encoded.Size);
            Library::FreeEncodedImage(encoded.Data);
        }
        return bytes;
    }

    CountingAllocator m_Allocator;
    RecordingLogHandler m_Log;
    IRenderingLibrary* m_Library = nullptr;
    size_t m_Baseline = 0;
};

// A w x h RGBA image whose every byte differs from its neighbours, with
// alpha running through the whole range.
inline Bytes MakeRgba(uint32_t width, uint32_t height)
{
    Bytes pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 5 + 3 * x);
            p[2] = uint8_t(x * y + 11);
            p[3] = uint8_t(x * 13 + y * 17);
        }
    return pixels;
}

// Smooth opaque colours, which JPEG reproduces closely.
inline Bytes MakeSmoothRgba(uint32_t width, uint32_t height)
{
    Bytes pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
            p[2] = 128;
            p[3] = 255;
        }
    return pixels;
}

// A GIF89a writer for tests: a four-colour global palette (black, red, green,
// blue) and frames that each fill a rectangle with one palette index.
struct GifFrameLayout {
    uint16_t X, Y, Width, Height;
    uint8_t ColorIndex;
    uint16_t DelayCentiseconds;
    uint8_t Disposal = 0; // 3: restore the canvas as it was before this frame
};

inline const uint8_t GifPalette[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

class GifWriter {
public:
    GifWriter(uint16_t width, uint16_t height)
        : m_Bytes{'G', 'I', 'F', '8', '9', 'a'}
    {
        Put16(width);
        Put16(height);
        m_Bytes.push_back(0x81); // global palette of 2^(1+1) entries
        m_Bytes.push_back(0);    // background index
        m_Bytes.push_back(0);    // aspect ratio
        for (const auto& colour : GifPalette)
            m_Bytes.insert(m_Bytes.end(), colour, colour + 3);
    }

    GifWriter& Frame(const GifFrameLayout& frame)
    {
        const uint8_t control[] = {0x21, 0xF9, 4, uint8_t(frame.Disposal << 2), uint8_t(frame.DelayCentiseconds & 0xFF),
                                   uint8_t(frame.DelayCentiseconds >> 8), 0, 0};
        m_Bytes.insert(m_Bytes.end(), std::begin(control), std::end(control));
        m_Bytes.push_back(0x2C);
        Put16(frame.X);
        Put16(frame.Y);
        Put16(frame.Width);
        Put16(frame.Height);
        m_Bytes.push_back(0); // no local palette, not interlaced
        m_Bytes.push_back(2); // minimum code size
        // Clear codes every two pixels keep the code width at 3 bits.
        std::vector<uint8_t> packed;
        uint32_t bits = 0, count = 0;
        auto emit = [&](uint32_t code) {
            bits |= code << count;
            count += 3;
            while (count >= 8) {
                packed.push_back(uint8_t(bits));
                bits >>= 8;
                count -= 8;
            }
        };
        const uint32_t pixels = uint32_t(frame.Width) * frame.Height;
        for (uint32_t i = 0; i < pixels; ++i) {
            if (i % 2 == 0)
                emit(4);
            emit(frame.ColorIndex);
        }
        emit(5);
        if (count)
            packed.push_back(uint8_t(bits));
        for (size_t at = 0; at < packed.size(); at += 255) {
            const size_t length = std::min<size_t>(255, packed.size() - at);
            m_Bytes.push_back(uint8_t(length));
            m_Bytes.insert(m_Bytes.end(), packed.begin() + at, packed.begin() + at + length);
        }
        m_Bytes.push_back(0);
        return *this;
    }

    Bytes Finish(bool trailer = true)
    {
        Bytes bytes = m_Bytes;
        if (trailer)
            bytes.push_back(0x3B);
        return bytes;
    }

private:
    void Put16(uint16_t value)
    {
        m_Bytes.push_back(uint8_t(value & 0xFF));
        m_Bytes.push_back(uint8_t(value >> 8));
    }

    Bytes m_Bytes;
};

// A PNG that holds only a signature and a header chunk: enough for the size
// checks, which run before any pixel data is read.
inline Bytes MakePngHeaderOnly(uint32_t width, uint32_t height)
{
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(value >> shift));
    const uint8_t rest[] = {8, 6, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), std::begin(rest), std::end(rest));
    return bytes;
}

} // namespace mirzel::testing
