#include "testing/RecordingDx11Device.h"

namespace mirzel::testing {

struct RecordingDx11Device::Object {
    uint32_t Number;
    bool Released;
    std::vector<uint8_t> Storage;
};

namespace {

const char* BindingName(dx11::BufferBinding binding)
{
    switch (binding) {
    case dx11::BufferBinding::Vertex:
        return "vertex";
    case dx11::BufferBinding::Index:
        return "index";
    case dx11::BufferBinding::Constant:
        return "constant";
    }
    return "?";
}

} // namespace

RecordingDx11Device::~RecordingDx11Device()
{
    for (Object* object : m_Objects)
        delete object;
}

std::string RecordingDx11Device::Name(const dx11::Dx11Resource* resource)
{
    if (!resource)
        return "null";
    return "#" + std::to_string(reinterpret_cast<const Object*>(resource)->Number);
}

dx11::Dx11Resource* RecordingDx11Device::Create(std::string call, uint32_t storageBytes)
{
    if (FailCreations > 0) {
        --FailCreations;
        Calls.push_back(call + " -> failed");
        return nullptr;
    }
    auto* object = new Object{ uint32_t(m_Objects.size() + 1), false, std::vector<uint8_t>(storageBytes) };
    m_Objects.push_back(object);
    ++m_Live;
    auto* resource = reinterpret_cast<dx11::Dx11Resource*>(object);
    Calls.push_back(call + " -> " + Name(resource));
    return resource;
}

dx11::Dx11Resource* RecordingDx11Device::CreateBuffer(const dx11::BufferDescription& description)
{
    return Create(std::string("CreateBuffer ") + BindingName(description.Binding) + " "
                      + std::to_string(description.ByteSize)
                      + (description.Access == dx11::BufferAccess::WriteDiscard ? " dynamic" : " default"),
                  description.ByteSize);
}

dx11::Dx11Resource* RecordingDx11Device::CreateBlendState(const dx11::BlendDescription& d)
{
    return Create("CreateBlendState " + std::to_string(d.Enable) + " " + std::to_string(d.SourceColor) + " "
                      + std::to_string(d.DestinationColor) + " " + std::to_string(d.ColorOperation) + " "
                      + std::to_string(d.SourceAlpha) + " " + std::to_string(d.DestinationAlpha) + " "
                      + std::to_string(d.AlphaOperation) + " mask " + std::to_string(d.WriteMask),
                  0);
}

dx11::Dx11Resource* RecordingDx11Device::CreateDepthStencilState(const dx11::DepthStencilDescription& d)
{
    const auto face = [](const dx11::StencilFaceDescription& f) {
        return std::to_string(f.FailOperation) + "," + std::to_string(f.DepthFailOperation) + ","
            + std::to_string(f.PassOperation) + "," + std::to_string(f.Comparison);
    };
    return Create("CreateDepthStencilState depth " + std::to_string(d.DepthEnable) + " write "
                      + std::to_string(d.DepthWrite) + " func " + std::to_string(d.DepthComparison) + " stencil "
                      + std::to_string(d.StencilEnable) + " masks " + std::to_string(d.StencilReadMask) + "/"
                      + std::to_string(d.StencilWriteMask) + " front " + face(d.Front) + " back " + face(d.Back),
                  0);
}

void RecordingDx11Device::Release(dx11::Dx11Resource* resource)
{
    Calls.push_back("Release " + Name(resource));
    auto* object = reinterpret_cast<Object*>(resource);
    if (object && !object->Released) {
        object->Released = true;
        --m_Live;
    }
}

void* RecordingDx11Device::MapWriteDiscard(dx11::Dx11Resource* buffer)
{
    Calls.push_back("MapWriteDiscard " + Name(buffer));
    return reinterpret_cast<Object*>(buffer)->Storage.data();
}

void RecordingDx11Device::Unmap(dx11::Dx11Resource* buffer)
{
    Calls.push_back("Unmap " + Name(buffer));
}

void RecordingDx11Device::UpdateBuffer(dx11::Dx11Resource* buffer, const void* data, uint32_t byteCount)
{
    Calls.push_back("UpdateBuffer " + Name(buffer) + " " + std::to_string(byteCount));
    const auto* bytes = static_cast<const uint8_t*>(data);
    LastUpload.assign(bytes, bytes + byteCount);
}

} // namespace mirzel::testing
