#pragma once
// The parts of a SPIR-V module the bytecode translator reads: types,
// constants, variables with their decorations and names, and the blocks of
// the one (inlined) entry function.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirzel::dxbc {

struct SpirvInstruction {
    uint32_t Opcode = 0;
    std::vector<uint32_t> Words; // operands, without the opcode word
};

struct SpirvType {
    enum class Kind { Void, Bool, Int, Float, Vector, Struct, Array, Pointer, Image, SampledImage, Other } Kind =
        Kind::Other;
    bool Signed = false;
    uint32_t Element = 0;
    uint32_t Count = 0; // vector size, array length
    std::vector<uint32_t> Members;
    uint32_t Storage = 0;
    bool Multisampled = false;
};

struct SpirvBlock {
    uint32_t Label = 0;
    std::vector<SpirvInstruction> Body; // phis included, merge and terminator excluded
    SpirvInstruction Merge;             // OpSelectionMerge / OpLoopMerge, or Opcode 0
    SpirvInstruction Terminator;
};

struct SpirvModule {
    std::map<uint32_t, SpirvType> Types;
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint32_t>>> Constants; // id -> type, words
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> Variables;            // id -> pointer type, storage
    std::map<uint32_t, std::string> Names;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> Decorations;          // id -> decoration -> value
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> MemberBuiltIns;      // (struct, member) -> built-in
    std::map<uint32_t, uint32_t> ResultTypes;
    std::vector<SpirvBlock> Blocks;
    uint32_t Bound = 0;
};

// False with a message when the words are not a module of one function.
bool ParseSpirv(const std::vector<uint32_t>& words, SpirvModule& module, std::string& error);

namespace spv {
enum : uint32_t {
    Name = 5, MemberName = 6, ExtInst = 12, TypeVoid = 19, TypeBool = 20, TypeInt = 21, TypeFloat = 22,
    TypeVector = 23, TypeImage = 25, TypeSampledImage = 27, TypeArray = 28, TypeStruct = 30, TypePointer = 32,
    ConstantTrue = 41, ConstantFalse = 42, Constant = 43, ConstantComposite = 44, Function = 54, FunctionEnd = 56,
    FunctionCall = 57, Variable = 59, Load = 61, Store = 62, AccessChain = 65, Decorate = 71, MemberDecorate = 72,
    VectorShuffle = 79, CompositeConstruct = 80, CompositeExtract = 81, CompositeInsert = 82, SampledImage = 86,
    ImageSampleImplicitLod = 87, ImageFetch = 95, Image = 100, ConvertFToU = 109, ConvertFToS = 110,
    ConvertSToF = 111, ConvertUToF = 112, Bitcast = 124, SNegate = 126, FNegate = 127, IAdd = 128, FAdd = 129,
    ISub = 130, FSub = 131, IMul = 132, FMul = 133, UDiv = 134, SDiv = 135, FDiv = 136, UMod = 137, SRem = 138,
    SMod = 139, FMod = 141, VectorTimesScalar = 142, Dot = 148, LogicalOr = 166, LogicalAnd = 167,
    LogicalNot = 168, Select = 169, IEqual = 170, INotEqual = 171, UGreaterThan = 172, SGreaterThan = 173,
    UGreaterThanEqual = 174, SGreaterThanEqual = 175, ULessThan = 176, SLessThan = 177, ULessThanEqual = 178,
    SLessThanEqual = 179, FOrdEqual = 180, FUnordNotEqual = 183, FOrdNotEqual = 182, FOrdLessThan = 184,
    FOrdGreaterThan = 186, FOrdLessThanEqual = 188, FOrdGreaterThanEqual = 190, ShiftRightLogical = 194,
    ShiftRightArithmetic = 195, ShiftLeftLogical = 196, BitwiseOr = 197, BitwiseXor = 198, BitwiseAnd = 199,
    Not = 200, DPdx = 207, DPdy = 208, Phi = 245, LoopMerge = 246, SelectionMerge = 247, Label = 248,
    Branch = 249, BranchConditional = 250, Switch = 251, Kill = 252, Return = 253, ReturnValue = 254,
    Unreachable = 255, Undef = 1,
};
// Decorations and built-ins the translator reads.
enum : uint32_t { DecorationBuiltIn = 11, DecorationNoPerspective = 13, DecorationFlat = 14, DecorationLocation = 30 };
enum : uint32_t { BuiltInPosition = 0, BuiltInFragCoord = 15, BuiltInFragDepth = 22, BuiltInGlobalInvocationId = 28 };
enum : uint32_t { StorageUniformConstant = 0, StorageInput = 1, StorageUniform = 2, StorageOutput = 3 };
} // namespace spv

} // namespace mirzel::dxbc
