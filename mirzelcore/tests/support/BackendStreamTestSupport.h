#pragma once

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "stream/BackendCommandHeader.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/TextureDesc.h>
#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mirzel::testing {

// Expected payload bytes, written field by field in little-endian order from
// the documented offsets, independent of the payload structs.
class Bytes {
public:
    Bytes& U8(uint8_t v) { return Raw(&v, 1); }
    Bytes& U16(uint16_t v) { return Raw(&v, 2); }
    Bytes& U32(uint32_t v) { return Raw(&v, 4); }
    Bytes& I32(int32_t v) { return Raw(&v, 4); }
    Bytes& U64(uint64_t v) { return Raw(&v, 8); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    Bytes& Zeros(size_t count)
    {
        m_Bytes.insert(m_Bytes.end(), count, 0);
        return *this;
    }
    // The text, its terminating zero and zeros up to a multiple of 8 bytes.
    Bytes& Text(std::string_view text)
    {
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        return Zeros(1).PadTo8();
    }
    Bytes& PadTo8() { return Zeros((8 - m_Bytes.size() % 8) % 8); }
    Bytes& Raw(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
        return *this;
    }
    Bytes& Append(const Bytes& other) { return Raw(other.m_Bytes.data(), other.m_Bytes.size()); }

    const std::vector<uint8_t>& Get() const { return m_Bytes; }
    size_t Size() const { return m_Bytes.size(); }

private:
    std::vector<uint8_t> m_Bytes;
};

// The texture description every texture command of the tests carries, with
// garbage in its padding, and its expected 52 bytes (padding zero).
inline TextureDesc SampleTextureDesc()
{
    TextureDesc desc{};
    desc.Width = 640;
    desc.Height = 480;
    desc.MipLevels = 3;
    desc.SampleCount = 4;
    desc.Flags = 0x90;
    desc.RenderTarget = 1;
    desc.UnorderedAccess = 0;
    desc.Padding[0] = 0xAB;
    desc.Padding[1] = 0xCD;
    desc.Format = PixelFormat::BC3;
    desc.TileMode = -2;
    desc.BaseAlignment = 513;
    for (uint8_t i = 0; i < 8; ++i)
        desc.Reserved[i] = uint8_t(0xE0 + i);
    desc.ContentWidth = 600;
    desc.ContentHeight = 450;
    desc.OriginKind = 7;
    return desc;
}

inline Bytes SampleTextureDescBytes()
{
    Bytes bytes;
    bytes.U32(640).U32(480).U32(3).U32(4).U32(0x90).U8(1).U8(0).Zeros(2).U32(7);
    bytes.U16(uint16_t(-2)).U16(513);
    for (uint8_t i = 0; i < 8; ++i)
        bytes.U8(uint8_t(0xE0 + i));
    return bytes.U32(600).U32(450).U32(7);
}

// The payload of command `index` of a stream: from its offset to the next
// command's offset (or the stream's end).
inline std::vector<uint8_t> CommandPayload(const BackendBufferView& view, uint32_t index)
{
    const uint32_t begin = CommandHeaderOffset(view.Headers[index]);
    const uint32_t end =
        index + 1 < view.CommandCount ? CommandHeaderOffset(view.Headers[index + 1]) : view.PayloadLength;
    return std::vector<uint8_t>(view.Payload + begin, view.Payload + end);
}

inline std::vector<uint32_t> CommandTypes(const BackendBufferView& view)
{
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < view.CommandCount; ++i)
        types.push_back(CommandHeaderType(view.Headers[i]));
    return types;
}

// The library allocator and logger for tests of the stream code, with every
// block checked back at tear-down.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLibraryAllocator(&m_Allocator);
        ASSERT_TRUE(Logging::LibraryLogger::Install(Logging::Trace, &m_Handler, false));
    }

    void TearDown() override
    {
        Logging::LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    CountingAllocator m_Allocator;
    RecordingLogHandler m_Handler;
};

} // namespace mirzel::testing
