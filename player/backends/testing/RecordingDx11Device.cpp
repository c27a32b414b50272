/*
 * Implements the device seam as a recorder for tests: each call appends a text line to Calls while
 * RecordCalls is set, and created objects are heap Objects whose addresses are cast to and from
 * the opaque Dx11Resource handle. Create numbers objects from 1 in creation order and starts each
 * at one reference. AddReference, TextureOfView and GetRenderTarget add references, Release drops
 * them, and m_Live and m_OverReleases track the balance. Creations can be made to fail through
 * SucceedFirst and FailCreations, and some descriptions are refused outright. Buffers keep byte
 * storage that updates, mappings and copies share, while texture reads are synthesised as a row
 * pattern.
 */
#include "testing/RecordingDx11Device.h"

#include <cstdio>
#include <cstring>

namespace mirzel::testing {

using namespace dx11;

// Backing record of every handle; Number is the 1-based creation index and stays unique because
// objects leave m_Objects only at destruction.
struct RecordingDx11Device::Object {
    uint32_t Number;
    // Starts at 1 and may drop to 0 while the object is kept, so Name on a released handle still
    // prints its number.
    uint32_t References;
    // Sized at creation for buffers; MapRead on a texture replaces it with a synthesised image.
    std::vector<uint8_t> Storage;
    bool IsTexture = false;
    TextureDescription Texture{};
    // Set only for views; TextureOfView returns it and adds a reference to it.
    Dx11Resource* ViewedTexture = nullptr;
    QueryKind Query = QueryKind::Timestamp;
    // Written by EndQuery and copied out by GetQueryData.
    uint64_t Timestamp = 0;
};

namespace {

const char* BindingName(BufferBinding binding)
{
    switch (binding) {
    case BufferBinding::Vertex:
        return "vertex";
    case BufferBinding::Index:
        return "index";
    case BufferBinding::Constant:
        return "constant";
    case BufferBinding::ReadBack:
        return "read-back";
    }
    // Reached only by a value outside the listed cases.
    return "?";
}

const char* StageName(ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::Vertex:
        return "VS";
    case ShaderStage::Pixel:
        return "PS";
    case ShaderStage::Compute:
        return "CS";
    }
    return "?";
}

std::string Number(uint32_t value)
{
    return std::to_string(value);
}

// Formats print as their numeric value: a format whose value is 2 prints as fmt2.
std::string Format(DxgiFormat format)
{
    return "fmt" + Number(uint32_t(format));
}

std::string BoxText(const TexelBox& box)
{
    // A box with Left 0, Top 4, Right 8, Bottom 12 prints as (0,4)-(8,12).
    return "(" + Number(box.Left) + "," + Number(box.Top) + ")-(" + Number(box.Right) + "," + Number(box.Bottom) + ")";
}

// Block width and bytes of the DXGI formats the back end creates.
void BlockOf(DxgiFormat format, uint32_t& width, uint32_t& bytes)
{
    // Block-compressed formats cover 4 texels per block edge; all others are one texel wide.
    width = 1;
    switch (format) {
    case DxgiFormat::R32G32B32A32Float:
        bytes = 16;
        return;
    case DxgiFormat::R16G16B16A16Float:
        bytes = 8;
        return;
    case DxgiFormat::R8Unorm:
        bytes = 1;
        return;
    case DxgiFormat::R16Unorm:
        bytes = 2;
        return;
    case DxgiFormat::BC1Unorm:
    case DxgiFormat::BC4Unorm:
        width = 4;
        bytes = 8;
        return;
    case DxgiFormat::BC2Unorm:
    case DxgiFormat::BC3Unorm:
    case DxgiFormat::BC5Unorm:
    case DxgiFormat::BC6HSf16:
    case DxgiFormat::BC7Unorm:
        width = 4;
        bytes = 16;
        return;
    // Any format not listed counts as 4 bytes per texel.
    default:
        bytes = 4;
        return;
    }
}

} // namespace

RecordingDx11Device::~RecordingDx11Device()
{
    // Objects are freed only here, so handles stay valid for Name and Of after their last Release.
    for (Object* object : m_Objects)
        delete object;
}

std::string RecordingDx11Device::Name(const Dx11Resource* resource)
{
    if (!resource)
        return "null";
    // Handles must come from this device, since the number is read straight from the Object behind
    // the handle.
    return "#" + Number(reinterpret_cast<const Object*>(resource)->Number);
}

RecordingDx11Device::Object* RecordingDx11Device::Of(Dx11Resource* resource) const
{
    return reinterpret_cast<Object*>(resource);
}

void RecordingDx11Device::Record(std::string call)
{
    // With RecordCalls off nothing is kept, but object numbering and reference counts still
    // advance.
    if (RecordCalls)
        Calls.push_back(std::move(call));
}

Dx11Resource* RecordingDx11Device::Create(std::string call, uint32_t storageBytes)
{
    // SucceedFirst is used up before FailCreations: with SucceedFirst 2 and FailCreations 1, the
    // first two creations succeed, the third fails, and later ones succeed again.
    if (SucceedFirst > 0) {
        --SucceedFirst;
    } else if (FailCreations > 0) {
        --FailCreations;
        // A failed creation pushes no object, so the next successful one still gets the next
        // number.
        Record(call + " -> failed");
        return nullptr;
    }
    // Numbered by the count of objects ever made, so a released object never gives up its number.
    auto* object = new Object{uint32_t(m_Objects.size() + 1), 1, std::vector<uint8_t>(storageBytes)};
    m_Objects.push_back(object);
    // m_Live counts objects that hold at least one reference.
    ++m_Live;
    auto* resource = reinterpret_cast<Dx11Resource*>(object);
    Record(call + " -> " + Name(resource));
    return resource;
}

Dx11Resource* RecordingDx11Device::CreateBuffer(const BufferDescription& description)
{
    // As the device refuses empty buffers, those past 128 MiB and (at 11.0)
    // constant buffers past the 4096 registers of 16 bytes a stage sees.
    const uint32_t limit = description.Binding == BufferBinding::Constant ? 4096u * 16 : 128u << 20;
    if (description.ByteSize == 0 || description.ByteSize > limit) {
        // Refused here before Create, so these failures consume neither SucceedFirst nor
        // FailCreations.
        Record("CreateBuffer " + Number(description.ByteSize) + " -> failed");
        return nullptr;
    }
    return Create(std::string("CreateBuffer ") + BindingName(description.Binding) + " " + Number(description.ByteSize) +
                      (description.Access == BufferAccess::WriteDiscard ? " dynamic" : " default"),
                  description.ByteSize);
}

Dx11Resource* RecordingDx11Device::CreateBlendState(const BlendDescription& d)
{
    return Create("CreateBlendState " + Number(d.Enable) + " " + Number(d.SourceColor) + " " +
                      Number(d.DestinationColor) + " " + Number(d.ColorOperation) + " " + Number(d.SourceAlpha) + " " +
                      Number(d.DestinationAlpha) + " " + Number(d.AlphaOperation) + " mask " + Number(d.WriteMask),
                  0);
}

Dx11Resource* RecordingDx11Device::CreateDepthStencilState(const DepthStencilDescription& d)
{
    // Each face prints as fail,depth-fail,pass,comparison values.
    const auto face = [](const StencilFaceDescription& f) {
        return Number(f.FailOperation) + "," + Number(f.DepthFailOperation) + "," + Number(f.PassOperation) + "," +
               Number(f.Comparison);
    };
    return Create("CreateDepthStencilState depth " + Number(d.DepthEnable) + " write " + Number(d.DepthWrite) +
                      " func " + Number(d.DepthComparison) + " stencil " + Number(d.StencilEnable) + " masks " +
                      Number(d.StencilReadMask) + "/" + Number(d.StencilWriteMask) + " front " + face(d.Front) +
                      " back " + face(d.Back),
                  0);
}

Dx11Resource* RecordingDx11Device::CreateTexture(const TextureDescription& d, const LevelData* initial)
{
    std::string call = "CreateTexture " + Number(d.Width) + "x" + Number(d.Height) + " mips " + Number(d.MipLevels) +
                       " samples " + Number(d.SampleCount) + " " + Format(d.Format);
    if (d.Staging)
        call += " staging";
    if (d.ShaderResource)
        call += " srv";
    if (d.RenderTarget)
        call += " rtv";
    if (d.UnorderedAccess)
        call += " uav";
    if (d.DepthStencil)
        call += " dsv";
    // As the device refuses format 0, empty and oversized textures.
    if (d.Format == DxgiFormat::Unknown || d.Width == 0 || d.Height == 0 || d.Width > 16384 || d.Height > 16384
        || d.MipLevels > 15 || d.SampleCount == 0 || d.SampleCount > 32) {
        Record(call + " -> failed");
        return nullptr;
    }
    // initial must hold one LevelData per mip level; only the pitches are recorded, not the
    // contents.
    if (initial) {
        call += " data";
        for (uint32_t level = 0; level < d.MipLevels; ++level)
            call += " " + Number(initial[level].RowPitch) + "/" + Number(initial[level].SlicePitch);
    }
    // Textures get no storage until MapRead synthesises some.
    Dx11Resource* texture = Create(call, 0);
    if (texture) {
        // IsTexture and the saved description drive MapRead's synthesised image and
        // TextureMipLevels.
        Of(texture)->IsTexture = true;
        Of(texture)->Texture = d;
    }
    return texture;
}

Dx11Resource* RecordingDx11Device::CreateShaderResourceView(Dx11Resource* texture, DxgiFormat format, bool multisampled)
{
    // The view remembers its texture without adding a reference to it.
    Dx11Resource* view = Create("CreateSRV " + Name(texture) + " " + Format(format) + (multisampled ? " ms" : ""), 0);
    if (view)
        Of(view)->ViewedTexture = texture;
    return view;
}

Dx11Resource* RecordingDx11Device::CreateRenderTargetView(Dx11Resource* texture, DxgiFormat format, bool multisampled)
{
    Dx11Resource* view = Create("CreateRTV " + Name(texture) + " " + Format(format) + (multisampled ? " ms" : ""), 0);
    if (view)
        Of(view)->ViewedTexture = texture;
    return view;
}

Dx11Resource* RecordingDx11Device::CreateUnorderedAccessView(Dx11Resource* texture, DxgiFormat format)
{
    Dx11Resource* view = Create("CreateUAV " + Name(texture) + " " + Format(format), 0);
    if (view)
        Of(view)->ViewedTexture = texture;
    return view;
}

Dx11Resource* RecordingDx11Device::CreateDepthStencilView(Dx11Resource* texture, bool multisampled)
{
    Dx11Resource* view = Create("CreateDSV " + Name(texture) + (multisampled ? " ms" : ""), 0);
    if (view)
        Of(view)->ViewedTexture = texture;
    return view;
}

Dx11Resource* RecordingDx11Device::CreateSampler(const SamplerDescription& d)
{
    return Create("CreateSampler filter " + Number(uint32_t(d.Filter)) + " address " + Number(uint32_t(d.AddressU)) +
                      "," + Number(uint32_t(d.AddressV)),
                  0);
}

Dx11Resource* RecordingDx11Device::CreateQuery(QueryKind kind)
{
    // Any kind other than TimestampDisjoint is recorded and created as a timestamp query.
    Dx11Resource* query =
        Create(kind == QueryKind::TimestampDisjoint ? "CreateQuery disjoint" : "CreateQuery timestamp", 0);
    if (query)
        Of(query)->Query = kind;
    return query;
}

Dx11Resource* RecordingDx11Device::CreateShader(ShaderStage stage, const void*, uint32_t size)
{
    // Fails without passing through Create, so the failure counters are left untouched.
    if (stage == ShaderStage::Compute && Level < FeatureLevel11_0) {
        Record("CreateShader CS -> failed"); // shader model 5.0 needs 11_0
        return nullptr;
    }
    return Create(std::string("CreateShader ") + StageName(stage) + " " + Number(size), 0);
}

Dx11Resource* RecordingDx11Device::CreateInputLayout(InputLayoutKind kind, const void*, uint32_t size)
{
    return Create("CreateInputLayout " + Number(uint32_t(kind)) + " " + Number(size), 0);
}

Dx11Resource* RecordingDx11Device::CreateRasterizerState()
{
    return Create("CreateRasterizerState", 0);
}

void RecordingDx11Device::AddReference(Dx11Resource* object)
{
    Record("AddReference " + Name(object));
    // Reviving an object from zero references puts it back among the live ones.
    if (Of(object)->References++ == 0)
        ++m_Live;
}

Dx11Resource* RecordingDx11Device::TextureOfView(Dx11Resource* view)
{
    Dx11Resource* texture = Of(view)->ViewedTexture;
    Record("TextureOfView " + Name(view) + " -> " + Name(texture));
    // The returned texture gains a reference the caller must later Release; a view with no texture
    // returns null and counts nothing.
    if (texture && Of(texture)->References++ == 0)
        ++m_Live;
    return texture;
}

uint32_t RecordingDx11Device::TextureMipLevels(Dx11Resource* texture)
{
    // Non-texture objects report the zero-initialised MipLevels of their empty description.
    return Of(texture)->Texture.MipLevels;
}

void RecordingDx11Device::SetDebugName(Dx11Resource* object, const char* name, uint32_t length)
{
    // The name is copied as exactly length bytes, not up to a terminator.
    Record("SetDebugName " + Name(object) + " " + std::string(name ? name : "", length));
}

void RecordingDx11Device::Release(Dx11Resource* resource)
{
    Record("Release " + Name(resource));
    Object* object = Of(resource);
    // Releasing an object already at zero counts an over-release and leaves the count at zero
    // instead of wrapping; a null handle is recorded and otherwise ignored.
    if (object && object->References == 0)
        ++m_OverReleases;
    else if (object && --object->References == 0)
        --m_Live;
}

void* RecordingDx11Device::MapWriteDiscard(Dx11Resource* buffer)
{
    Record("MapWriteDiscard " + Name(buffer));
    // Returns the buffer's own storage, so bytes written through the mapping are what a later
    // MapRead or CopyResource sees.
    return Of(buffer)->Storage.data();
}

void RecordingDx11Device::Unmap(Dx11Resource* buffer)
{
    Record("Unmap " + Name(buffer));
}

void RecordingDx11Device::UpdateBuffer(Dx11Resource* buffer, const void* data, uint32_t byteCount)
{
    Record("UpdateBuffer " + Name(buffer) + " " + Number(byteCount));
    const auto* bytes = static_cast<const uint8_t*>(data);
    // LastUpload keeps all byteCount bytes even when the copy into storage is cut to the buffer's
    // size.
    LastUpload.assign(bytes, bytes + byteCount);
    std::vector<uint8_t>& storage = Of(buffer)->Storage;
    // Uploading 300 bytes to a 256-byte buffer copies 256 of them, while LastUpload keeps all 300.
    std::memcpy(storage.data(), bytes, byteCount < storage.size() ? byteCount : storage.size());
}

void RecordingDx11Device::UpdateWholeBuffer(Dx11Resource* buffer, const void* data)
{
    std::vector<uint8_t>& storage = Of(buffer)->Storage;
    Record("UpdateWholeBuffer " + Name(buffer) + " " + Number(uint32_t(storage.size())));
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copies exactly the buffer's size from data, so the caller must supply at least that many
    // bytes.
    LastUpload.assign(bytes, bytes + storage.size());
    std::memcpy(storage.data(), bytes, storage.size());
}

void RecordingDx11Device::UpdateTexture(Dx11Resource* texture, uint32_t level, const TexelBox& box, const void* data,
                                        uint32_t rowPitch)
{
    Record("UpdateTexture " + Name(texture) + " mip " + Number(level) + " " + BoxText(box) + " pitch " +
           Number(rowPitch));
    // The bytes the device would read: rows of whole blocks.
    uint32_t blockWidth = 1;
    uint32_t blockBytes = 4;
    BlockOf(Of(texture)->Texture.Format, blockWidth, blockBytes);
    const uint32_t height = box.Bottom > box.Top ? box.Bottom - box.Top : 0;
    // Rows count blocks, not texels: a BC1 box 10 texels high spans (10 + 3) / 4 = 3 block rows,
    // so 3 times rowPitch bytes are kept.
    const uint64_t rows = (uint64_t(height) + blockWidth - 1) / blockWidth;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Each upload is kept whole in Uploads, in call order, with the last row taken at full pitch
    // too.
    Uploads.emplace_back(bytes, bytes + rows * rowPitch);
}

void RecordingDx11Device::CopyTextureRegion(Dx11Resource* destination, uint32_t destinationLevel, uint32_t x,
                                            uint32_t y, Dx11Resource* source, uint32_t sourceLevel, const TexelBox& box)
{
    Record("CopyTextureRegion " + Name(destination) + " mip " + Number(destinationLevel) + " at " + Number(x) + "," +
           Number(y) + " from " + Name(source) + " mip " + Number(sourceLevel) + " " + BoxText(box));
}

void RecordingDx11Device::CopyResource(Dx11Resource* destination, Dx11Resource* source)
{
    Record("CopyResource " + Name(destination) + " from " + Name(source));
    // Only storage is copied; texture descriptions and query results stay as they were.
    Of(destination)->Storage = Of(source)->Storage;
}

void RecordingDx11Device::ResolveTexture(Dx11Resource* destination, Dx11Resource* source, DxgiFormat format)
{
    Record("ResolveTexture " + Name(destination) + " from " + Name(source) + " " + Format(format));
}

bool RecordingDx11Device::MapRead(Dx11Resource* resource, uint32_t subresource, MappedSubresource& mapped)
{
    Record("MapRead " + Name(resource) + " " + Number(subresource));
    Object* object = Of(resource);
    // Buffers map their stored bytes, with the buffer size as the second field.
    if (!object->IsTexture) {
        mapped = {object->Storage.data(), uint32_t(object->Storage.size())};
        return true;
    }
    // Row r of level l reads as bytes of value 16 l + r + 1; the padding a
    // driver may add as 0xEE.
    const TextureDescription& d = object->Texture;
    uint32_t blockWidth = 1;
    uint32_t blockBytes = 4;
    BlockOf(d.Format, blockWidth, blockBytes);
    // The subresource index serves as the mip shift when halving extents, extents stop at 1, and
    // shifts of 32 or more also give 1.
    const auto extent = [subresource](uint32_t value) {
        const uint32_t shifted = subresource < 32 ? value >> subresource : 0;
        return shifted > 1 ? shifted : 1;
    };
    // A 10 x 6 R8Unorm texture at subresource 1 is 5 x 3 texels, so rowBytes is 5 and rows is 3;
    // with ReadPitchPadding 3 the pitch is 8 and the storage 24 bytes.
    const uint32_t rowBytes = (extent(d.Width) + blockWidth - 1) / blockWidth * blockBytes;
    const uint32_t rows = (extent(d.Height) + blockWidth - 1) / blockWidth;
    const uint32_t pitch = rowBytes + ReadPitchPadding;
    // Filling everything with 0xEE first leaves the padding bytes marked once each row is
    // overwritten.
    object->Storage.assign(size_t(pitch) * rows, 0xEE);
    for (uint32_t row = 0; row < rows; ++row)
        std::memset(object->Storage.data() + size_t(row) * pitch, int(16 * subresource + row + 1), rowBytes);
    // The second field here is the padded pitch, unlike the buffer case above.
    mapped = {object->Storage.data(), pitch};
    return true;
}

void RecordingDx11Device::UnmapSubresource(Dx11Resource* resource, uint32_t subresource)
{
    Record("UnmapSubresource " + Name(resource) + " " + Number(subresource));
}

void RecordingDx11Device::BeginQuery(Dx11Resource* query)
{
    Record("BeginQuery " + Name(query));
}

void RecordingDx11Device::EndQuery(Dx11Resource* query)
{
    Record("EndQuery " + Name(query));
    Of(query)->Timestamp = NextTimestamp;
    // Successive EndQuery calls stamp values 500 apart, starting from whatever NextTimestamp
    // holds.
    NextTimestamp += 500;
}

QueryStatus RecordingDx11Device::GetQueryData(Dx11Resource* query, void* data, uint32_t size)
{
    Record("GetQueryData " + Name(query) + " " + Number(size));
    // A size of 0 is a readiness poll: it answers NotReady, decrementing QueryNotReadyCount each
    // time, until that count runs out; only such polls consume it.
    if (size == 0) {
        if (QueryNotReadyCount > 0) {
            --QueryNotReadyCount;
            return QueryStatus::NotReady;
        }
        return QueryStatus::Ready;
    }
    Object* object = Of(query);
    if (object->Query == QueryKind::TimestampDisjoint) {
        // Laid out as the disjoint-query data, a 64-bit frequency followed by a 32-bit disjoint
        // flag; at most its size is copied, and any larger remainder of data is left as it was.
        struct {
            uint64_t Frequency;
            int32_t Disjoint;
        } disjoint{QueryFrequency, QueryDisjoint ? 1 : 0};
        std::memcpy(data, &disjoint, size < sizeof(disjoint) ? size : sizeof(disjoint));
    } else {
        // Timestamp queries copy at most 8 bytes.
        std::memcpy(data, &object->Timestamp, size < sizeof(uint64_t) ? size : sizeof(uint64_t));
    }
    return QueryStatus::Ready;
}

void RecordingDx11Device::SetShader(ShaderStage stage, Dx11Resource* shader)
{
    Record(std::string("SetShader ") + StageName(stage) + " " + Name(shader));
}

void RecordingDx11Device::SetInputLayout(Dx11Resource* layout)
{
    Record("SetInputLayout " + Name(layout));
}

void RecordingDx11Device::SetBlendState(Dx11Resource* state)
{
    Record("SetBlendState " + Name(state));
}

void RecordingDx11Device::SetRasterizerState(Dx11Resource* state)
{
    Record("SetRasterizerState " + Name(state));
}

void RecordingDx11Device::SetDepthStencilState(Dx11Resource* state, uint8_t stencilReference)
{
    Record("SetDepthStencilState " + Name(state) + " ref " + Number(stencilReference));
}

void RecordingDx11Device::SetTriangleListTopology()
{
    Record("SetTriangleListTopology");
}

namespace {

std::string List(uint32_t count, Dx11Resource* const* objects)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += (i ? " " : "") + RecordingDx11Device::Name(objects[i]);
    return text;
}

} // namespace

void RecordingDx11Device::SetConstantBuffers(ShaderStage stage, uint32_t first, uint32_t count,
                                             Dx11Resource* const* buffers)
{
    Record(std::string("SetConstantBuffers ") + StageName(stage) + " " + Number(first) + " [" + List(count, buffers) +
           "]");
}

void RecordingDx11Device::SetIndexBuffer(Dx11Resource* buffer, DxgiFormat format)
{
    Record("SetIndexBuffer " + Name(buffer) + " " + Format(format));
}

void RecordingDx11Device::SetVertexBuffers(uint32_t count, Dx11Resource* const* buffers, const uint32_t* strides)
{
    std::string text = "SetVertexBuffers [" + List(count, buffers) + "] strides";
    // strides must hold count entries.
    for (uint32_t i = 0; i < count; ++i)
        text += " " + Number(strides[i]);
    Record(text);
}

void RecordingDx11Device::SetShaderResources(ShaderStage stage, uint32_t first, uint32_t count,
                                             Dx11Resource* const* views)
{
    Record(std::string("SetShaderResources ") + StageName(stage) + " " + Number(first) + " [" + List(count, views) +
           "]");
}

void RecordingDx11Device::SetSamplers(uint32_t first, uint32_t count, Dx11Resource* const* samplers)
{
    Record("SetSamplers " + Number(first) + " [" + List(count, samplers) + "]");
}

void RecordingDx11Device::SetUnorderedAccessView(Dx11Resource* view)
{
    Record("SetUnorderedAccessView " + Name(view));
}

void RecordingDx11Device::SetRenderTarget(Dx11Resource* renderTarget, Dx11Resource* depthStencil)
{
    Record("SetRenderTarget " + Name(renderTarget) + " " + Name(depthStencil));
    // Stored without taking a reference; only GetRenderTarget adds references.
    m_RenderTarget = renderTarget;
    m_DepthStencil = depthStencil;
}

void RecordingDx11Device::GetRenderTarget(Dx11Resource*& renderTarget, Dx11Resource*& depthStencil)
{
    Record("GetRenderTarget -> " + Name(m_RenderTarget) + " " + Name(m_DepthStencil));
    renderTarget = m_RenderTarget;
    depthStencil = m_DepthStencil;
    // Each non-null returned view gains a reference, so the caller owns one Release for each.
    for (Dx11Resource* object : {renderTarget, depthStencil}) {
        if (object && Of(object)->References++ == 0)
            ++m_Live;
    }
}

void RecordingDx11Device::ClearRenderTarget(Dx11Resource* view, const float (&rgba)[4])
{
    // Fixed 160-byte buffer; snprintf cuts off any longer text.
    char text[160];
    std::snprintf(text, sizeof(text), "ClearRenderTarget %s %g %g %g %g", Name(view).c_str(), double(rgba[0]),
                  double(rgba[1]), double(rgba[2]), double(rgba[3]));
    Record(text);
}

void RecordingDx11Device::ClearDepthStencil(Dx11Resource* view, bool depth, bool stencil, float depthValue,
                                            uint8_t stencilValue)
{
    char text[160];
    std::snprintf(text, sizeof(text), "ClearDepthStencil %s%s%s %g %u", Name(view).c_str(), depth ? " depth" : "",
                  stencil ? " stencil" : "", double(depthValue), unsigned(stencilValue));
    Record(text);
}

void RecordingDx11Device::SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Record("SetScissor " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
           std::to_string(bottom));
}

void RecordingDx11Device::SetViewport(float x, float y, float width, float height)
{
    char text[160];
    std::snprintf(text, sizeof(text), "SetViewport %g %g %g %g", double(x), double(y), double(width), double(height));
    Record(text);
}

void RecordingDx11Device::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex)
{
    Record("DrawIndexed " + Number(indexCount) + " " + Number(firstIndex) + " " + std::to_string(baseVertex));
}

void RecordingDx11Device::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                               uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance)
{
    Record("DrawIndexedInstanced " + Number(indexCountPerInstance) + " x" + Number(instanceCount) + " " +
           Number(firstIndex) + " " + std::to_string(baseVertex) + " " + Number(firstInstance));
}

void RecordingDx11Device::Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    Record("Dispatch " + Number(groupsX) + " " + Number(groupsY) + " " + Number(groupsZ));
}

void RecordingDx11Device::BeginEvent(const char* name, uint32_t length)
{
    // The name is taken as exactly length bytes.
    Record("BeginEvent " + std::string(name, length));
}

void RecordingDx11Device::EndEvent()
{
    Record("EndEvent");
}

} // namespace mirzel::testing
