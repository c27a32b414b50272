#pragma once
// The tokens of shader model 4 and 5 programs: operands, instructions and
// declarations, and the program words (SHDR or SHEX payload).
#include "d3d11/dxbc/DxbcContainer.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mirzel::dxbc {

enum class Opcode : uint32_t {
    Add = 0, And = 1, Break = 2, BreakC = 3, Case = 6, Continue = 7, Default = 10, DerivRtx = 11, DerivRty = 12,
    Discard = 13, Div = 14, Dp2 = 15, Dp3 = 16, Dp4 = 17, Else = 18, EndIf = 21, EndLoop = 22, EndSwitch = 23,
    Eq = 24, Exp = 25, Frc = 26, Ftoi = 27, Ftou = 28, Ge = 29, IAdd = 30, If = 31, IEq = 32, IGe = 33, ILt = 34,
    IMad = 35, IMax = 36, IMin = 37, IMul = 38, INe = 39, INeg = 40, IShl = 41, IShr = 42, Itof = 43, Ld = 45,
    LdMs = 46, Log = 47, Loop = 48, Lt = 49, Mad = 50, Min = 51, Max = 52, Mov = 54, Movc = 55, Mul = 56, Ne = 57,
    Not = 59, Or = 60, Ret = 62, RoundNe = 64, RoundNi = 65, RoundPi = 66, RoundZ = 67, Rsq = 68, Sample = 69,
    Sqrt = 75, Switch = 76, UDiv = 78, ULt = 79, UGe = 80, UMax = 83, UMin = 84, UShr = 85, Utof = 86, Xor = 87,
    DclResource = 88, DclConstantBuffer = 89, DclSampler = 90, DclInput = 95, DclInputSiv = 97, DclInputPs = 98,
    DclInputPsSiv = 100, DclOutput = 101, DclOutputSiv = 103, DclTemps = 104, DclGlobalFlags = 106,
    DclThreadGroup = 155, DclUavTyped = 156, StoreUavTyped = 164,
};

enum class OperandType : uint32_t {
    Temp = 0, Input = 1, Output = 2, Immediate = 4, Sampler = 6, Resource = 7, ConstantBuffer = 8,
    OutputDepth = 12, Null = 13, Uav = 30, ThreadId = 32,
};

// Interpolation of pixel shader inputs.
enum class Interpolation : uint32_t { Constant = 1, Linear = 2, LinearNoPerspective = 4 };

// One operand: a register with its indices and components, or immediates.
struct Operand {
    OperandType Type = OperandType::Temp;
    // 0, 1 or 4 components.
    uint32_t Components = 4;
    // Destinations: a write mask; sources: a swizzle; scalars: one component.
    enum class Selection : uint32_t { Mask = 0, Swizzle = 1, Select = 2 } Mode = Selection::Swizzle;
    uint32_t Mask = 0xf;
    uint8_t Swizzle[4] = {0, 1, 2, 3};
    uint32_t IndexCount = 1;
    uint32_t Index[2] = {0, 0};
    // A register component added to the last index (dynamic indexing).
    bool Relative = false;
    uint32_t RelativeRegister = 0;
    uint8_t RelativeComponent = 0;
    bool Negate = false;
    bool Absolute = false;
    uint32_t Values[4] = {0, 0, 0, 0};
};

Operand Destination(OperandType type, uint32_t index, uint32_t mask);
Operand Source(OperandType type, uint32_t index, const uint8_t swizzle[4]);
Operand ScalarSource(OperandType type, uint32_t index, uint8_t component);
Operand Immediate(std::initializer_list<uint32_t> values);
Operand ImmediateFloat(std::initializer_list<float> values);
// Texture or sampler slot in an instruction.
Operand ResourceOperand(OperandType type, uint32_t slot);
Operand NullOperand();

class Program {
public:
    Program(ShaderKind kind, uint32_t major, uint32_t minor);

    // controls: the opcode's own bits 11 to 23 (test, saturate, ...).
    void Emit(Opcode opcode, std::initializer_list<Operand> operands, uint32_t controls = 0);
    void EmitSaturated(Opcode opcode, std::initializer_list<Operand> operands);
    // Conditional forms test their operand for non-zero when set.
    void EmitTest(Opcode opcode, const Operand& condition, bool nonZero);

    void DeclareGlobalFlags(uint32_t flags);
    void DeclareConstantBuffer(uint32_t slot, uint32_t vectors, bool dynamicIndexing);
    void DeclareSampler(uint32_t slot);
    void DeclareTexture(uint32_t slot, bool multisampled, ComponentType type);
    void DeclareReadWriteTexture(uint32_t slot, ComponentType type);
    void DeclareInput(uint32_t reg, uint32_t mask);
    void DeclarePixelInput(uint32_t reg, uint32_t mask, Interpolation interpolation);
    void DeclarePixelPosition(uint32_t reg, uint32_t mask);
    void DeclareThreadId(uint32_t mask);
    void DeclareOutput(uint32_t reg, uint32_t mask);
    void DeclarePositionOutput(uint32_t reg);
    void DeclareDepthOutput();
    void DeclareTemps(uint32_t count);
    void DeclareThreadGroup(uint32_t x, uint32_t y, uint32_t z);

    // Appends another program's instructions (declarations go first).
    void AppendInstructions(const Program& other);

    // The finished program words: version, length, then the tokens.
    std::vector<uint8_t> Bytes() const;

private:
    void Append(const Operand& operand);
    void Begin(Opcode opcode, uint32_t controls);
    void End();

    uint32_t m_Version;
    std::vector<uint32_t> m_Tokens;
    size_t m_InstructionStart = 0;
};

} // namespace mirzel::dxbc
