#include "common/BackendLog.h"
#include "d3d11/Dx11Backend.h"
#include "testing/RecordingDx11Device.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The input is read as a resource stream, a rendering stream and a list of
// constant-buffer updates. Each command is a type byte, a length byte and that
// many payload bytes; a type byte with its top bit set takes its payload
// offset from the next four bytes instead, so views may point anywhere.
// Resource commands that carry host pointers (wrapped targets and textures,
// data pointers, update records) are walked as transitions: a stream never
// holds such pointers from outside. Aborts when the back end leaves a device
// object unreleased or releases one twice.
namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_Data(data)
        , m_Size(size)
    {
    }
    bool Empty() const { return m_Offset >= m_Size; }
    uint8_t Byte() { return m_Offset < m_Size ? m_Data[m_Offset++] : 0; }
    uint32_t Word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
    void Bytes(std::vector<uint8_t>& out, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            out.push_back(Byte());
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
};

struct Stream {
    std::vector<uint64_t> Headers;
    std::vector<uint8_t> Payload;

    mirzel::BackendBufferView View() const
    {
        return {Headers.data(), Payload.data(), uint32_t(Headers.size()), uint32_t(Payload.size())};
    }
};

bool CarriesHostPointers(uint32_t type)
{
    return type == mirzel::BRC_WrapUserRenderTarget || type == mirzel::BRC_CreateTextureWithData
        || type == mirzel::BRC_UpdateTexture || type == mirzel::BRC_WrapUserTexture;
}

void ReadStream(Reader& reader, Stream& stream, bool resources)
{
    const uint32_t count = reader.Byte();
    for (uint32_t i = 0; i < count && !reader.Empty(); ++i) {
        const uint8_t typeByte = reader.Byte();
        uint32_t type = typeByte & 0x7F;
        if (resources && CarriesHostPointers(type))
            type = mirzel::BRC_TransitionTexture;
        uint32_t offset = uint32_t(stream.Payload.size());
        if (typeByte & 0x80)
            offset = reader.Word();
        stream.Headers.push_back(uint64_t(type) | (uint64_t(offset) << 32));
        reader.Bytes(stream.Payload, reader.Byte());
    }
}

class QuietLog final : public mirzel::IBackendLogHandler {
public:
    void Log(uint32_t, const char*, uint64_t) override { }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader reader(data, size);
    Stream resources;
    Stream rendering;
    ReadStream(reader, resources, true);
    ReadStream(reader, rendering, false);
    static const uint8_t updateBytes[256] = {};
    std::vector<mirzel::ConstantBufferUpdate> updates;
    const uint32_t updateCount = reader.Byte() % 8;
    for (uint32_t i = 0; i < updateCount; ++i) {
        const uint32_t id = reader.Word();
        const uint32_t length = reader.Byte();
        updates.push_back({id, 0, (id & 1) ? nullptr : updateBytes, length});
    }

    mirzel::testing::RecordingDx11Device device;
    device.RecordCalls = false;
    QuietLog log;
    {
        mirzel::Dx11BackendSettings settings;
        settings.Device = &device;
        settings.LogHandler = &log;
        mirzel::Dx11Backend backend(settings);
        static const uint8_t bytecode[4] = {};
        mirzel::dx11::ShaderBlobSet blobs;
        for (mirzel::dx11::ShaderBlob& blob : blobs.Blobs)
            blob = {bytecode, sizeof(bytecode)};
        if (!backend.CreateShaders(&blobs))
            std::abort();
        const mirzel::BackendBufferView resourceView = resources.View();
        const mirzel::BackendBufferView renderingView = rendering.View();
        backend.BeginCommands();
        backend.ExecuteResourceCommands(&resourceView, 1, 0);
        backend.ExecuteRenderingCommands(&renderingView, 1, updates.data(), uint32_t(updates.size()));
        // Twice: the second walk meets the objects the first one made.
        backend.ExecuteResourceCommands(&resourceView, 1, 0);
        backend.ExecuteRenderingCommands(&renderingView, 1, updates.data(), uint32_t(updates.size()));
        backend.EndCommands();
    }
    mirzel::StandardBackendLogger::Instance().SetTarget(nullptr);
    if (device.LiveObjects() != 0 || device.OverReleases() != 0)
        std::abort();
    return 0;
}
