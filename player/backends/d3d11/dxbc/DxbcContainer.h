#pragma once
// Writes Direct3D shader bytecode containers: the chunk directory with its
// checksum, input and output signatures and resource definitions.
#include <cstdint>
#include <string>
#include <vector>

namespace mirzel::dxbc {

inline constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct Chunk {
    uint32_t Tag;
    std::vector<uint8_t> Data;
};

// The container with every chunk in order and its checksum filled in.
std::vector<uint8_t> WriteContainer(const std::vector<Chunk>& chunks);

enum class ComponentType : uint32_t { Uint = 1, Sint = 2, Float = 3 };

// System values as signatures name them.
enum class SystemValue : uint32_t { None = 0, Position = 1 };

struct SignatureElement {
    std::string Semantic;
    uint32_t SemanticIndex = 0;
    SystemValue Value = SystemValue::None;
    ComponentType Type = ComponentType::Float;
    // ~0u for registers outside the numbered ones (depth output).
    uint32_t Register = 0;
    uint8_t Mask = 0xf;
    // Inputs: components read; outputs: components never written.
    uint8_t ReadWriteMask = 0;
};

// ISGN and OSGN payloads.
std::vector<uint8_t> WriteSignature(const std::vector<SignatureElement>& elements);

enum class ShaderKind : uint32_t { Pixel = 0, Vertex = 1, Compute = 5 };

enum class BindingKind : uint32_t { ConstantBuffer = 0, Texture = 2, Sampler = 3, ReadWriteTexture = 4 };
enum class ReturnType : uint32_t { None = 0, Uint = 4, Float = 5 };
// Texture dimensions as bindings name them.
enum class BindingDimension : uint32_t { None = 0, Texture2D = 4, Texture2DMultisampled = 6 };

struct ResourceBinding {
    std::string Name;
    BindingKind Kind = BindingKind::ConstantBuffer;
    ReturnType Return = ReturnType::None;
    BindingDimension Dimension = BindingDimension::None;
    uint32_t Register = 0;
};

// One variable of scalar or vector type (an array when Elements > 0) at the
// start of its buffer.
enum class VariableType : uint16_t { Float = 3, Uint = 19 };
struct ConstantBuffer {
    std::string Name;
    std::string VariableName;
    VariableType Type = VariableType::Float;
    uint16_t Columns = 4;
    uint16_t Elements = 0;
    uint32_t Size = 0;
};

struct ResourceDefinitions {
    ShaderKind Kind = ShaderKind::Pixel;
    uint32_t Major = 4;
    uint32_t Minor = 0;
    std::vector<ResourceBinding> Bindings;
    std::vector<ConstantBuffer> ConstantBuffers;
};

// RDEF payload; shader model 5 gets the longer records it expects.
std::vector<uint8_t> WriteResourceDefinitions(const ResourceDefinitions& definitions);

} // namespace mirzel::dxbc
