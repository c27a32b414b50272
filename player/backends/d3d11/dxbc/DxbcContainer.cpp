/*
 * Serializes shader bytecode containers, plus two of their chunk payloads: input/output signatures
 * and resource definitions. ByteWriter appends little-endian values to a borrowed vector and can
 * overwrite words already written. Each writer reserves zeroed slots for offsets and sizes, then
 * patches them once the position of what they point at is known. Offsets are counted from the
 * start of the vector being built, so chunk offsets are relative to their own payload.
 */
#include "d3d11/dxbc/DxbcContainer.h"

#include "d3d11/dxbc/DxbcChecksum.h"

#include <cstring>

namespace mirzel::dxbc {

namespace {

// Holds a reference, so the vector must outlive it. PatchWord does no bounds check and needs at +
// 4 <= Size().
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}

    size_t Size() const { return m_Bytes.size(); }
    void Word(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes.push_back(uint8_t(value >> (8 * i)));
    }
    void Half(uint16_t value)
    {
        m_Bytes.push_back(uint8_t(value));
        m_Bytes.push_back(uint8_t(value >> 8));
    }
    void Byte(uint8_t value) { m_Bytes.push_back(value); }
    void PatchWord(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
    // Zero-terminated, padded to a word.
    void Text(const std::string& text)
    {
        // Example: "POSITION" takes 8 bytes plus its terminator, so three 0xab bytes bring it to
        // 12.
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        m_Bytes.push_back(0);
        while (m_Bytes.size() % 4)
            m_Bytes.push_back(0xab);
    }

private:
    std::vector<uint8_t>& m_Bytes;
};

// Written into every resource-definition payload as the creator string.
constexpr const char* Creator = "Mirzel shader builder";

} // namespace

// Header layout: the magic at 0, four checksum words at 4 to 19, a word 1 at 20, the total size at
// 24, the chunk count at 28, then one offset per chunk from 32. Each chunk follows as a tag, a
// size and its data, with no padding added.
std::vector<uint8_t> WriteContainer(const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.Word(FourCC('D', 'X', 'B', 'C'));
    for (int i = 0; i < 4; ++i)
        out.Word(0);
    out.Word(1);
    const size_t totalAt = out.Size();
    out.Word(0);
    out.Word(uint32_t(chunks.size()));
    const size_t directoryAt = out.Size();
    for (size_t i = 0; i < chunks.size(); ++i)
        out.Word(0);
    for (size_t i = 0; i < chunks.size(); ++i) {
        // The directory entry points at the chunk's tag word, measured from the container's start.
        out.PatchWord(directoryAt + 4 * i, uint32_t(out.Size()));
        out.Word(chunks[i].Tag);
        out.Word(uint32_t(chunks[i].Data.size()));
        bytes.insert(bytes.end(), chunks[i].Data.begin(), chunks[i].Data.end());
    }
    // Patched before the checksum is taken, because offset 24 lies inside the range the checksum
    // covers.
    out.PatchWord(totalAt, uint32_t(bytes.size()));
    std::array<uint32_t, 4> checksum{};
    // The return value is not checked; the header alone is 32 bytes, which exceeds the 20-byte
    // minimum.
    ComputeChecksum(bytes.data(), bytes.size(), checksum);
    for (size_t i = 0; i < 4; ++i)
        out.PatchWord(4 + 4 * i, checksum[i]);
    return bytes;
}

// Lays out a count, the offset 8 where the records begin, one six-word record per element, and
// then the names. Example with two elements: the records sit at 8 and 32, and the first name at
// 56.
std::vector<uint8_t> WriteSignature(const std::vector<SignatureElement>& elements)
{
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.Word(uint32_t(elements.size()));
    out.Word(8);
    const size_t recordsAt = out.Size();
    for (size_t i = 0; i < elements.size(); ++i)
        for (int word = 0; word < 6; ++word)
            out.Word(0);
    for (size_t i = 0; i < elements.size(); ++i) {
        const SignatureElement& element = elements[i];
        const size_t at = recordsAt + 24 * i;
        // Names are appended in element order, so each record's name offset becomes known only
        // when its own name is written.
        out.PatchWord(at, uint32_t(out.Size()));
        out.PatchWord(at + 4, element.SemanticIndex);
        out.PatchWord(at + 8, uint32_t(element.Value));
        out.PatchWord(at + 12, uint32_t(element.Type));
        out.PatchWord(at + 16, element.Register);
        // The mask goes in the low byte and the read/write mask in the next byte.
        out.PatchWord(at + 20, uint32_t(element.Mask) | uint32_t(element.ReadWriteMask) << 8);
        out.Text(element.Semantic);
    }
    return bytes;
}

// Reserves every fixed-size record up front: the header, 24-byte buffers, 32-byte bindings, then
// one variable and one type record per buffer. Strings are appended after them and the records are
// patched with their offsets. Example for model 5 with one buffer and one binding: buffers at 60,
// bindings at 84, variables at 116, types at 156, strings at 192.
std::vector<uint8_t> WriteResourceDefinitions(const ResourceDefinitions& definitions)
{
    const bool model5 = definitions.Major >= 5;
    const uint32_t headerSize = model5 ? 60 : 28;
    const uint32_t variableSize = model5 ? 40 : 24;
    const uint32_t typeSize = model5 ? 36 : 16;
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);

    const uint32_t bufferCount = uint32_t(definitions.ConstantBuffers.size());
    const uint32_t bindingCount = uint32_t(definitions.Bindings.size());
    const uint32_t buffersAt = headerSize;
    const uint32_t bindingsAt = buffersAt + 24 * bufferCount;
    const uint32_t variablesAt = bindingsAt + 32 * bindingCount;
    const uint32_t typesAt = variablesAt + variableSize * bufferCount;
    const uint32_t stringsAt = typesAt + typeSize * bufferCount;
    // Zero-filled, so fields never patched stay 0, such as model 5 type bytes 16 to 31.
    bytes.resize(stringsAt, 0);

    // Strings first (after every record), then the records that name them.
    auto text = [&](const std::string& value) {
        const uint32_t at = uint32_t(out.Size());
        out.Text(value);
        return at;
    };
    const uint32_t creatorAt = text(Creator);
    // Any kind other than Pixel or Vertex gets 0x4353.
    const uint16_t programType = definitions.Kind == ShaderKind::Pixel    ? 0xffff
                                 : definitions.Kind == ShaderKind::Vertex ? 0xfffe
                                                                          : 0x4353;
    // Built in its own vector and copied over the first bytes, because the creator string has
    // already been appended to `bytes`. Its length is 28 bytes, or 60 for model 5, matching
    // headerSize.
    std::vector<uint8_t> header;
    ByteWriter head(header);
    head.Word(bufferCount);
    head.Word(bufferCount ? buffersAt : 0);
    head.Word(bindingCount);
    head.Word(bindingCount ? bindingsAt : 0);
    head.Byte(uint8_t(definitions.Minor));
    head.Byte(uint8_t(definitions.Major));
    head.Half(programType);
    head.Word(0x100); // no preshader
    head.Word(creatorAt);
    // The model 5 header lists its record sizes as 60, 24, 32, 40 and 36, which match headerSize,
    // the buffer and binding strides, variableSize and typeSize.
    if (model5) {
        head.Word(FourCC('R', 'D', '1', '1'));
        head.Word(60);
        head.Word(24);
        head.Word(32);
        head.Word(40);
        head.Word(36);
        head.Word(12);
        head.Word(0);
    }
    std::memcpy(bytes.data(), header.data(), header.size());

    for (uint32_t i = 0; i < bindingCount; ++i) {
        const ResourceBinding& binding = definitions.Bindings[i];
        const uint32_t at = bindingsAt + 32 * i;
        // Binding names are appended before any buffer names, so the strings follow that order.
        out.PatchWord(at, text(binding.Name));
        out.PatchWord(at + 4, uint32_t(binding.Kind));
        out.PatchWord(at + 8, uint32_t(binding.Return));
        out.PatchWord(at + 12, uint32_t(binding.Dimension));
        const bool texture = binding.Kind == BindingKind::Texture || binding.Kind == BindingKind::ReadWriteTexture;
        const bool multisampled = binding.Dimension == BindingDimension::Texture2DMultisampled;
        // ~0u for single-sampled textures; 0 for multisampled textures and for other kinds.
        out.PatchWord(at + 16, texture && !multisampled ? ~0u : 0);
        out.PatchWord(at + 20, binding.Register);
        out.PatchWord(at + 24, 1);
        // Four-component textures; constant buffers bound to the register given.
        out.PatchWord(at + 28, texture ? 0xc : binding.Kind == BindingKind::ConstantBuffer ? 1 : 0);
    }
    // Each buffer owns exactly one variable and one type record, both at its own index i.
    for (uint32_t i = 0; i < bufferCount; ++i) {
        const ConstantBuffer& buffer = definitions.ConstantBuffers[i];
        const uint32_t at = buffersAt + 24 * i;
        const uint32_t variableAt = variablesAt + variableSize * i;
        const uint32_t typeAt = typesAt + typeSize * i;
        out.PatchWord(at, text(buffer.Name));
        // Each buffer declares one variable.
        out.PatchWord(at + 4, 1);
        out.PatchWord(at + 8, variableAt);
        out.PatchWord(at + 12, buffer.Size);
        out.PatchWord(at + 16, 0);
        out.PatchWord(at + 20, 0);

        out.PatchWord(variableAt, text(buffer.VariableName));
        out.PatchWord(variableAt + 4, 0);
        out.PatchWord(variableAt + 8, buffer.Size);
        out.PatchWord(variableAt + 12, 2); // used
        out.PatchWord(variableAt + 16, typeAt);
        out.PatchWord(variableAt + 20, 0);
        // Model 5 variable records carry four extra words.
        if (model5) {
            out.PatchWord(variableAt + 24, ~0u);
            out.PatchWord(variableAt + 28, 0);
            out.PatchWord(variableAt + 32, ~0u);
            out.PatchWord(variableAt + 36, 0);
        }
        // Vector class, element type, one row.
        out.PatchWord(typeAt, 1u | uint32_t(buffer.Type) << 16);
        out.PatchWord(typeAt + 4, 1u | uint32_t(buffer.Columns) << 16);
        out.PatchWord(typeAt + 8, buffer.Elements);
        out.PatchWord(typeAt + 12, 0);
        // Model 5 type records also point at a name, for example "float4" for a Float with 4
        // columns. Any type other than Float is named "uint".
        if (model5) {
            const std::string typeName = std::string(buffer.Type == VariableType::Float ? "float" : "uint") +
                                         std::to_string(buffer.Columns);
            out.PatchWord(typeAt + 32, text(typeName));
        }
    }
    return bytes;
}

} // namespace mirzel::dxbc
