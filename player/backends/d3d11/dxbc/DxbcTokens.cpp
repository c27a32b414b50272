/*
 * Builds shader model 4 and 5 token streams: the free functions fill Operand values for
 * destinations, swizzled or scalar sources, immediates and resource slots, and Program encodes
 * them into m_Tokens. Each instruction is written by Begin, which records where its opcode token
 * sits, then Append for every operand, then End, which patches the instruction's length into that
 * opcode token. Emit and the Declare methods wrap this sequence, so one Begin must be closed by
 * End before the next starts. Bytes puts the version and the total word count in front of the
 * tokens.
 */
#include "d3d11/dxbc/DxbcTokens.h"

#include <cstring>

namespace mirzel::dxbc {

// Four components in mask mode with one index (the register), so Append writes the operand token
// followed by the register number.
Operand Destination(OperandType type, uint32_t index, uint32_t mask)
{
    Operand operand;
    operand.Type = type;
    operand.Mode = Operand::Selection::Mask;
    operand.Mask = mask;
    operand.Index[0] = index;
    return operand;
}

// Keeps the default swizzle mode; Append encodes only the low two bits of each entry.
Operand Source(OperandType type, uint32_t index, const uint8_t swizzle[4])
{
    Operand operand;
    operand.Type = type;
    std::memcpy(operand.Swizzle, swizzle, 4);
    operand.Index[0] = index;
    return operand;
}

// Append encodes only Swizzle[0] in select mode, so component must be 0 to 3.
Operand ScalarSource(OperandType type, uint32_t index, uint8_t component)
{
    Operand operand;
    operand.Type = type;
    operand.Mode = Operand::Selection::Select;
    operand.Swizzle[0] = component;
    operand.Index[0] = index;
    return operand;
}

// No indices; one value gives a scalar immediate, and any other count gives four components with
// the unset ones left zero, e.g. Immediate({1, 2}) writes 1, 2, 0, 0 after its token.
Operand Immediate(std::initializer_list<uint32_t> values)
{
    Operand operand;
    operand.Type = OperandType::Immediate;
    operand.IndexCount = 0;
    operand.Components = values.size() == 1 ? 1 : 4;
    uint32_t i = 0;
    for (uint32_t value : values)
        operand.Values[i++] = value;
    return operand;
}

// Starts from a scalar integer immediate to get the type and zero indices, then stores each
// float's bit pattern.
Operand ImmediateFloat(std::initializer_list<float> values)
{
    Operand operand = Immediate({0});
    operand.Components = values.size() == 1 ? 1 : 4;
    uint32_t i = 0;
    for (float value : values)
        std::memcpy(&operand.Values[i++], &value, 4);
    return operand;
}

// Samplers carry no component field; other resources keep four swizzled components unless the
// caller clears them, as the declarations below do.
Operand ResourceOperand(OperandType type, uint32_t slot)
{
    Operand operand;
    operand.Type = type;
    operand.Index[0] = slot;
    if (type == OperandType::Sampler)
        operand.Components = 0;
    return operand;
}

// No components and no indices, so Append writes a single token.
Operand NullOperand()
{
    Operand operand;
    operand.Type = OperandType::Null;
    operand.Components = 0;
    operand.IndexCount = 0;
    return operand;
}

// Shader kind in the high 16 bits, major in bits 4 to 7, minor in bits 0 to 3, e.g. a vertex
// shader 5.0 gives 0x10050.
Program::Program(ShaderKind kind, uint32_t major, uint32_t minor)
    : m_Version(uint32_t(kind) << 16 | major << 4 | minor)
{
}

void Program::Begin(Opcode opcode, uint32_t controls)
{
    // End patches the length into the token at this position.
    m_InstructionStart = m_Tokens.size();
    // Controls start at bit 11; bits 24 and up stay clear until End fills in the length.
    m_Tokens.push_back(uint32_t(opcode) | controls << 11);
}

void Program::End()
{
    // Counts the opcode token and every operand, modifier, index and immediate word, e.g. a mov
    // from r1 to r0 is 1 + 2 + 2 = 5.
    const uint32_t length = uint32_t(m_Tokens.size() - m_InstructionStart);
    m_Tokens[m_InstructionStart] |= length << 24;
}

// Operand token: components in bits 0 to 1, selection mode in 2 to 3, mask or swizzle in 4 to 11,
// type in 12 to 19, index count in 20 to 21, one 3-bit index representation per index from bit 22,
// and bit 31 for an extended modifier token.
void Program::Append(const Operand& operand)
{
    uint32_t token = 0;
    // Zero components leave bits 0 to 11 clear.
    if (operand.Components == 1)
        token |= 1;
    else if (operand.Components == 4) {
        token |= 2;
        token |= uint32_t(operand.Mode) << 2;
        switch (operand.Mode) {
        case Operand::Selection::Mask:
            token |= (operand.Mask & 0xf) << 4;
            break;
        case Operand::Selection::Swizzle:
            for (int i = 0; i < 4; ++i)
                token |= uint32_t(operand.Swizzle[i] & 3) << (4 + 2 * i);
            break;
        case Operand::Selection::Select:
            token |= uint32_t(operand.Swizzle[0] & 3) << 4;
            break;
        }
    }
    token |= uint32_t(operand.Type) << 12;
    token |= operand.IndexCount << 20;
    for (uint32_t i = 0; i < operand.IndexCount; ++i) {
        // Only the last index can be relative; its representation 3 is followed below by the
        // immediate index and then a nested scalar temp operand.
        const bool relative = operand.Relative && i + 1 == operand.IndexCount;
        token |= (relative ? 3u : 0u) << (22 + 3 * i);
    }
    const bool modified = operand.Negate || operand.Absolute;
    if (modified)
        token |= 1u << 31;
    m_Tokens.push_back(token);
    if (modified) {
        // Modifier token of type 1 with the modifier in bits 6 and up: 1 negate, 2 absolute, 3
        // both.
        const uint32_t modifier = operand.Negate && operand.Absolute ? 3 : operand.Negate ? 1 : 2;
        m_Tokens.push_back(1u | modifier << 6);
    }
    for (uint32_t i = 0; i < operand.IndexCount; ++i) {
        // The recursive Append adds the relative register inside the same instruction, so End's
        // length includes it.
        m_Tokens.push_back(operand.Index[i]);
        if (operand.Relative && i + 1 == operand.IndexCount)
            Append(ScalarSource(OperandType::Temp, operand.RelativeRegister, operand.RelativeComponent));
    }
    // Exactly Components values follow, so a scalar immediate adds one word.
    if (operand.Type == OperandType::Immediate)
        for (uint32_t i = 0; i < operand.Components; ++i)
            m_Tokens.push_back(operand.Values[i]);
}

void Program::Emit(Opcode opcode, std::initializer_list<Operand> operands, uint32_t controls)
{
    Begin(opcode, controls);
    for (const Operand& operand : operands)
        Append(operand);
    End();
}

void Program::EmitSaturated(Opcode opcode, std::initializer_list<Operand> operands)
{
    // Control bit 2 lands on bit 13 of the opcode token.
    Emit(opcode, operands, 1u << 2);
}

void Program::EmitTest(Opcode opcode, const Operand& condition, bool nonZero)
{
    // Control bit 7 lands on bit 18 of the opcode token.
    Emit(opcode, {condition}, nonZero ? 1u << 7 : 0u);
}

void Program::DeclareGlobalFlags(uint32_t flags)
{
    Begin(Opcode::DclGlobalFlags, flags);
    End();
}

void Program::DeclareConstantBuffer(uint32_t slot, uint32_t vectors, bool dynamicIndexing)
{
    Operand buffer;
    buffer.Type = OperandType::ConstantBuffer;
    // Two indices, slot then size in vectors, e.g. (0, 512, false) declares cb0[512]; dynamic
    // indexing sets control bit 0.
    buffer.IndexCount = 2;
    buffer.Index[0] = slot;
    buffer.Index[1] = vectors;
    Emit(Opcode::DclConstantBuffer, {buffer}, dynamicIndexing ? 1 : 0);
}

void Program::DeclareSampler(uint32_t slot)
{
    Emit(Opcode::DclSampler, {ResourceOperand(OperandType::Sampler, slot)});
}

void Program::DeclareTexture(uint32_t slot, bool multisampled, ComponentType type)
{
    // Texture2D is 3, Texture2DMS 4 (sample count left unspecified).
    Operand texture = ResourceOperand(OperandType::Resource, slot);
    texture.Components = 0;
    // The dimension goes in the controls; the operand itself carries no component field.
    Begin(Opcode::DclResource, multisampled ? 4 : 3);
    Append(texture);
    // Return type repeated in four 4-bit fields, one per component, e.g. Float gives 0x5555;
    // anything other than Float or Uint uses 3.
    const uint32_t returnType = type == ComponentType::Float ? 5 : type == ComponentType::Uint ? 4 : 3;
    m_Tokens.push_back(returnType | returnType << 4 | returnType << 8 | returnType << 12);
    End();
}

void Program::DeclareReadWriteTexture(uint32_t slot, ComponentType type)
{
    Operand texture = ResourceOperand(OperandType::Uav, slot);
    texture.Components = 0;
    // Same dimension value as a non-multisampled texture.
    Begin(Opcode::DclUavTyped, 3);
    Append(texture);
    const uint32_t returnType = type == ComponentType::Float ? 5 : type == ComponentType::Uint ? 4 : 3;
    m_Tokens.push_back(returnType | returnType << 4 | returnType << 8 | returnType << 12);
    End();
}

void Program::DeclareInput(uint32_t reg, uint32_t mask)
{
    Emit(Opcode::DclInput, {Destination(OperandType::Input, reg, mask)});
}

void Program::DeclarePixelInput(uint32_t reg, uint32_t mask, Interpolation interpolation)
{
    Emit(Opcode::DclInputPs, {Destination(OperandType::Input, reg, mask)}, uint32_t(interpolation));
}

void Program::DeclarePixelPosition(uint32_t reg, uint32_t mask)
{
    Begin(Opcode::DclInputPsSiv, uint32_t(Interpolation::LinearNoPerspective));
    Append(Destination(OperandType::Input, reg, mask));
    m_Tokens.push_back(1); // position
    End();
}

void Program::DeclareThreadId(uint32_t mask)
{
    Operand id = Destination(OperandType::ThreadId, 0, mask);
    // The thread id register takes no index.
    id.IndexCount = 0;
    Emit(Opcode::DclInput, {id});
}

void Program::DeclareOutput(uint32_t reg, uint32_t mask)
{
    Emit(Opcode::DclOutput, {Destination(OperandType::Output, reg, mask)});
}

void Program::DeclarePositionOutput(uint32_t reg)
{
    Begin(Opcode::DclOutputSiv, 0);
    Append(Destination(OperandType::Output, reg, 0xf));
    m_Tokens.push_back(1); // position
    End();
}

void Program::DeclareDepthOutput()
{
    // A depth register has no index but one component, so it starts from the null operand and
    // keeps only its type and the component count.
    Operand depth = NullOperand();
    depth.Type = OperandType::OutputDepth;
    depth.Components = 1;
    Emit(Opcode::DclOutput, {depth});
}

void Program::DeclareTemps(uint32_t count)
{
    Begin(Opcode::DclTemps, 0);
    m_Tokens.push_back(count);
    End();
}

void Program::DeclareThreadGroup(uint32_t x, uint32_t y, uint32_t z)
{
    Begin(Opcode::DclThreadGroup, 0);
    m_Tokens.push_back(x);
    m_Tokens.push_back(y);
    m_Tokens.push_back(z);
    End();
}

void Program::AppendInstructions(const Program& other)
{
    // Copies only the tokens, not the other version; must not be called between Begin and End
    // because m_InstructionStart is left unchanged.
    m_Tokens.insert(m_Tokens.end(), other.m_Tokens.begin(), other.m_Tokens.end());
}

std::vector<uint8_t> Program::Bytes() const
{
    std::vector<uint8_t> bytes;
    bytes.reserve(4 * (m_Tokens.size() + 2));
    auto word = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    };
    word(m_Version);
    // The length covers the two header words, e.g. 10 tokens give 12.
    word(uint32_t(m_Tokens.size() + 2));
    for (uint32_t token : m_Tokens)
        word(token);
    return bytes;
}

} // namespace mirzel::dxbc
