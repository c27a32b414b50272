/*
 * Reads a SPIR-V word stream into a SpirvModule in one pass: names, decorations, types, constants
 * and global variables fill maps keyed by result id, while instructions inside the function are
 * grouped into blocks, each with a body, an optional merge instruction and a terminator. A label
 * starts every block, and result-bearing instructions in blocks record their result types.
 * Function calls, function-scope variables, instructions before a label and any count of functions
 * other than one are rejected with a message in error, so the module must be inlined and optimised
 * first.
 */
#include "d3d11/shaderbuild/SpirvModule.h"

namespace mirzel::dxbc {

namespace {

// These end a block; ParseSpirv stores them as its Terminator instead of in its Body.
bool IsTerminator(uint32_t opcode)
{
    return opcode == spv::Branch || opcode == spv::BranchConditional || opcode == spv::Switch ||
           opcode == spv::Kill || opcode == spv::Return || opcode == spv::ReturnValue || opcode == spv::Unreachable;
}

// Instructions with a result type and id as their first two operands.
bool HasResult(uint32_t opcode)
{
    switch (opcode) {
    case spv::Store:
    case spv::Decorate:
    case spv::MemberDecorate:
    case spv::Name:
    case spv::MemberName:
    case spv::LoopMerge:
    case spv::SelectionMerge:
    case spv::Label:
    case spv::Branch:
    case spv::BranchConditional:
    case spv::Switch:
    case spv::Kill:
    case spv::Return:
    case spv::FunctionEnd:
        return false;
    default:
        // Any other opcode is taken to have a result; ParseSpirv also requires two operand words
        // before recording it.
        return true;
    }
}

// Literal strings pack four characters per word, lowest byte first, and end at a zero byte, e.g. a
// word 0x00636261 yields "abc"; without a zero byte reading stops at the end of words.
std::string ReadString(const std::vector<uint32_t>& words, size_t from)
{
    std::string text;
    for (size_t i = from; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) {
            const char c = char(words[i] >> (8 * b));
            if (!c)
                return text;
            text += c;
        }
    return text;
}

} // namespace

bool ParseSpirv(const std::vector<uint32_t>& words, SpirvModule& module, std::string& error)
{
    // The header is five words, the first being the SPIR-V magic number.
    if (words.size() < 5 || words[0] != 0x07230203) {
        error = "not a SPIR-V module";
        return false;
    }
    // Word 3 of the header is the id bound.
    module.Bound = words[3];
    bool inFunction = false;
    int functions = 0;
    SpirvBlock* block = nullptr;
    for (size_t at = 5; at < words.size();) {
        // Word count in the high 16 bits, opcode in the low 16; the count includes this word.
        const uint32_t count = words[at] >> 16;
        const uint32_t opcode = words[at] & 0xffff;
        // A zero count would never advance at, and a count past the end would read beyond the
        // stream.
        if (count == 0 || at + count > words.size()) {
            error = "truncated instruction";
            return false;
        }
        SpirvInstruction instruction;
        instruction.Opcode = opcode;
        // Words keeps only the operands, so w[0] is the first operand after the opcode word.
        instruction.Words.assign(words.begin() + long(at) + 1, words.begin() + long(at + count));
        at += count;
        const std::vector<uint32_t>& w = instruction.Words;
        switch (opcode) {
        case spv::Name:
            module.Names[w[0]] = ReadString(w, 1);
            continue;
        case spv::Decorate:
            // Maps id to decoration to its first literal; decorations without a literal store 1,
            // and a repeated pair keeps the last value.
            module.Decorations[w[0]][w[1]] = w.size() > 2 ? w[2] : 1;
            continue;
        case spv::MemberDecorate:
            // Only BuiltIn member decorations are kept, keyed by struct id and member index.
            if (w[2] == spv::DecorationBuiltIn)
                module.MemberBuiltIns[{w[0], w[1]}] = w[3];
            continue;
        case spv::TypeVoid:
            module.Types[w[0]].Kind = SpirvType::Kind::Void;
            continue;
        case spv::TypeBool:
            module.Types[w[0]].Kind = SpirvType::Kind::Bool;
            continue;
        case spv::TypeInt:
            module.Types[w[0]].Kind = SpirvType::Kind::Int;
            // Only the signedness operand is kept; the width is ignored.
            module.Types[w[0]].Signed = w[2] != 0;
            continue;
        case spv::TypeFloat:
            module.Types[w[0]].Kind = SpirvType::Kind::Float;
            continue;
        case spv::TypeVector:
            module.Types[w[0]] = {SpirvType::Kind::Vector, false, w[1], w[2], {}, 0, false};
            continue;
        case spv::TypeArray:
            module.Types[w[0]] = {SpirvType::Kind::Array, false, w[1], 0, {}, 0, false};
            // The length is the first value of a constant that must already have been parsed.
            module.Types[w[0]].Count = module.Constants[w[2]].second.at(0);
            continue;
        case spv::TypeStruct:
            module.Types[w[0]].Kind = SpirvType::Kind::Struct;
            module.Types[w[0]].Members.assign(w.begin() + 1, w.end());
            continue;
        case spv::TypePointer:
            // Pointee type from w[2], storage class from w[1].
            module.Types[w[0]] = {SpirvType::Kind::Pointer, false, w[2], 0, {}, w[1], false};
            continue;
        case spv::TypeImage:
            // w[5] is the multisampled operand of the image type.
            module.Types[w[0]] = {SpirvType::Kind::Image, false, w[1], 0, {}, 0, w[5] != 0};
            continue;
        case spv::TypeSampledImage:
            module.Types[w[0]] = {SpirvType::Kind::SampledImage, false, w[1], 0, {}, 0, false};
            continue;
        case spv::Constant:
        case spv::ConstantComposite:
            // Scalars keep their literal words; composites keep their constituent ids.
            module.Constants[w[1]] = {w[0], std::vector<uint32_t>(w.begin() + 2, w.end())};
            module.ResultTypes[w[1]] = w[0];
            continue;
        case spv::ConstantTrue:
        case spv::ConstantFalse:
            // Booleans are stored as all ones or zero.
            module.Constants[w[1]] = {w[0], {opcode == spv::ConstantTrue ? ~0u : 0u}};
            module.ResultTypes[w[1]] = w[0];
            continue;
        case spv::Function:
            inFunction = true;
            ++functions;
            continue;
        case spv::FunctionEnd:
            inFunction = false;
            continue;
        case spv::FunctionCall:
            error = "function calls are left (inline first)";
            return false;
        default:
            break;
        }
        // Global variables keep their pointer type and storage class.
        if (opcode == spv::Variable && !inFunction) {
            module.Variables[w[1]] = {w[0], w[2]};
            continue;
        }
        if (!inFunction) {
            // A global undefined value becomes four zero words under its type.
            if (opcode == spv::Undef)
                module.Constants[w[1]] = {w[0], {0, 0, 0, 0}};
            continue;
        }
        if (opcode == spv::Label) {
            module.Blocks.push_back({});
            block = &module.Blocks.back();
            block->Label = w[0];
            continue;
        }
        // Only function parameters may come before the first label.
        if (!block) {
            if (opcode == 55) // function parameters: none in an entry point
                continue;
            error = "instruction outside a block";
            return false;
        }
        if (opcode == spv::Variable) {
            error = "function variables are left (optimise first)";
            return false;
        }
        // Lets later stages look up the type of any operand id produced inside a block.
        if (HasResult(opcode) && w.size() >= 2)
            module.ResultTypes[w[1]] = w[0];
        // A merge instruction comes just before the terminator and is kept apart from the body.
        if (opcode == spv::LoopMerge || opcode == spv::SelectionMerge)
            block->Merge = instruction;
        else if (IsTerminator(opcode))
            block->Terminator = instruction;
        else
            block->Body.push_back(instruction);
    }
    // Exactly one function, the entry point, is accepted.
    if (functions != 1) {
        error = "expected one function";
        return false;
    }
    return true;
}

} // namespace mirzel::dxbc
