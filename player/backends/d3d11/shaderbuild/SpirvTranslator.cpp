/*
 * Translates a parsed SPIR-V module with one inlined function into a DXBC container for one shader
 * stage. Translator walks the structured control flow from the first block and turns each
 * instruction into bytecode through a small value model: each SSA id maps to a Value, which is a
 * swizzled temp, input, constant-buffer or immediate operand, a tree of member Values, or a
 * texture slot. Registers come from a bump allocator that packs scalars four to a register. While
 * it emits, it records the textures, samplers, buffer, inputs and depth it used, and Run then
 * writes declarations, signatures and resource definitions around the body. Any unsupported
 * construct throws, and TranslateStage turns the exception into an error string.
 */
#include "d3d11/shaderbuild/SpirvTranslator.h"

#include "d3d11/dxbc/DxbcTokens.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace mirzel::dxbc {

namespace {

// A translation failure; caught once, at the top.
struct Unsupported : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A value: a register or immediates viewed through a swizzle, or the members
// of a composite, or a texture slot.
struct Value {
    // The operand as a source; for registers its swizzle holds the lanes, and for immediates its
    // Values hold the bits of each component.
    Operand Op;
    // Number of live components, 1 to 4; swizzle or immediate slots past Count repeat the last
    // live one.
    uint32_t Count = 1;
    // When set, Op is unused and Members holds one Value per struct member or array element,
    // nested as deep as the type.
    bool Composite = false;
    std::vector<Value> Members;
    // Texture or read-write slot from Load on a UniformConstant variable; -1 for every other
    // value.
    int Texture = -1;
};

// A run of Count lanes in temp Register starting at lane First, so First + Count stays within 4;
// scalars from Allocate share a register, and vectors start at lane 0.
struct Destination_ {
    uint32_t Register = 0;
    uint32_t First = 0;
    uint32_t Count = 1;
};

// An access chain kept unevaluated: the root variable id and the index ids collected from every
// chained OpAccessChain, resolved only at Load or Store.
struct Pointer {
    uint32_t Variable = 0;
    std::vector<uint32_t> Indices;
};

// One open structured construct on m_Constructs; Merge is where control resumes, and Header is the
// block that opened it.
struct Construct {
    uint32_t Merge = 0;
    uint32_t Continue = 0; // loops only
    uint32_t Header = 0;
    bool Loop = false;
    // Loops and switches are Breakable, so a branch to their merge becomes a Break; selections are
    // not, because an If reaches its merge by falling through EndIf.
    bool Breakable = false;
};

// The texture value of the compute shader's read-write target u0.
constexpr int ReadWriteSlot = 100;

// Float to raw bits through memcpy, the way to reinterpret without aliasing issues; immediates are
// stored as 32-bit words.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Holds all per-stage translation state, so one instance serves one Run; the instruction body goes
// into m_Body first, because the temp count for the declarations is known only at the end.
class Translator {
public:
    // m_Body takes the stage's kind and version so its instruction encoding matches the Program
    // that Run builds later and appends it to.
    Translator(const SpirvModule& module, const StageDescription& stage)
        : m_Module(module), m_Stage(stage), m_Body(stage.Kind, stage.Major, 0)
    {
    }

    std::vector<uint8_t> Run();

private:
    // Values and registers.
    uint32_t CountOf(uint32_t typeId) const;
    const SpirvType& TypeOf(uint32_t typeId) const;
    Destination_ Allocate(uint32_t count);
    Operand DestinationOf(const Destination_& destination) const;
    Value ValueOf(const Destination_& destination) const;
    // The value's components lined up under a destination's components.
    Operand Aligned(const Value& value, const Destination_& destination) const;
    Operand Natural(const Value& value, uint32_t count) const;
    Value Get(uint32_t id);
    Value Constant(uint32_t typeId, const std::vector<uint32_t>& words);
    Value Component(const Value& value, uint32_t component) const;
    Value Apply(Opcode opcode, uint32_t count, std::initializer_list<Value> sources, uint32_t controls = 0);
    Value Move(const Value& value);
    Value Negated(Value value) const;
    Value Absolute(Value value) const;
    Value Splat(float value) const;
    Value SplatBits(uint32_t bits) const;
    void CopyInto(const Value& target, const Value& source);
    Value AllocateLike(const Value& shape);
    Value Shape(uint32_t typeId) const;
    uint32_t Interpolation_(const std::string& variable, const InterfaceElement& element) const;
    Value Uniform(const Pointer& pointer);
    Value Load(const Pointer& pointer);
    void Store(const Pointer& pointer, const Value& value);
    const InterfaceElement* Element(const std::vector<InterfaceElement>& list, const std::string& name,
                                    uint32_t& reg) const;
    std::string VariableName(const Pointer& pointer, size_t& componentIndex) const;
    Value Extended(uint32_t count, uint32_t instruction, const std::vector<uint32_t>& operands);
    Value Atan2(const Value& y, const Value& x, uint32_t count);

    // Instructions and control flow.
    void Translate(const SpirvInstruction& instruction);
    void EmitRange(uint32_t start, uint32_t stop);
    void EmitEdge(uint32_t from, uint32_t to, uint32_t stop);
    void PhiCopies(uint32_t from, uint32_t to);
    bool IsBreak(uint32_t to) const;
    bool IsContinue(uint32_t to) const;

    // Both references are held, not copied, so the module and stage description must outlive the
    // Translator.
    const SpirvModule& m_Module;
    const StageDescription& m_Stage;
    Program m_Body;
    // SSA id to Value, filled as instructions translate, by Get on first use of a constant, and
    // ahead of time for phis.
    std::map<uint32_t, Value> m_Values;
    // Ids of OpAccessChain results; they never get a Value, and Load and Store resolve them.
    std::map<uint32_t, Pointer> m_Pointers;
    std::map<uint32_t, const SpirvBlock*> m_Blocks;
    // Stack of open constructs, innermost last; IsBreak and IsContinue search it from the top.
    std::vector<Construct> m_Constructs;
    uint32_t m_NextRegister = 0;
    // The register currently taking packed scalars; m_ScalarNext at 4 means it is full, which
    // makes the first scalar request open a new one.
    uint32_t m_ScalarRegister = 0;
    uint32_t m_ScalarNext = 4;
    // Slots seen by sampling or fetching; Run declares a texture and a binding for each.
    std::set<uint32_t> m_Textures;
    // Filled by Load for each texture variable it meets, before the fetch that reads it, so
    // ImageFetch can pick Ld or LdMs.
    std::map<uint32_t, bool> m_TextureMultisampled;
    std::set<uint32_t> m_Samplers;
    bool m_UsesBuffer = false;
    // Set when a buffer row index is only known at run time; the buffer declaration then allows
    // dynamic indexing.
    bool m_DynamicBuffer = false;
    bool m_WritesDepth = false;
    // Input registers read by the body, plus ~0u as a marker for the compute thread id; unread
    // inputs get a zero read mask and no declaration.
    std::set<uint32_t> m_InputsRead;
    bool m_UsesReadWriteTexture = false;
    // Outputs the stage reads back live in a register until each return.
    std::map<std::string, Destination_> m_Shadows;
    // Writes each shadow register to its real output; emitted before every Ret produced by a
    // Return or Unreachable.
    void CopyShadows();
};

// Looks up a type id and throws Unsupported, not an out-of-range error, so the message names the
// failure.
const SpirvType& Translator::TypeOf(uint32_t typeId) const
{
    auto found = m_Module.Types.find(typeId);
    if (found == m_Module.Types.end())
        throw Unsupported("unknown type");
    return found->second;
}

// Lane count of a value of this type: a vector's size, and 1 for scalars and for every other kind.
uint32_t Translator::CountOf(uint32_t typeId) const
{
    const SpirvType& type = TypeOf(typeId);
    return type.Kind == SpirvType::Kind::Vector ? type.Count : 1;
}

// Packs scalars: starting with m_NextRegister at 0, five scalar requests give r0.x, r0.y, r0.z,
// r0.w, then r1.x; a vector request instead takes a whole fresh register from lane 0, and a partly
// filled scalar register keeps filling afterwards.
Destination_ Translator::Allocate(uint32_t count)
{
    if (count == 1) {
        if (m_ScalarNext == 4) {
            m_ScalarRegister = m_NextRegister++;
            m_ScalarNext = 0;
        }
        return {m_ScalarRegister, m_ScalarNext++, 1};
    }
    return {m_NextRegister++, 0, count};
}

Operand Translator::DestinationOf(const Destination_& destination) const
{
    // Example: Count 2, First 1 gives (3 << 1) = 0b0110, the y and z lanes.
    const uint32_t mask = ((1u << destination.Count) - 1) << destination.First;
    return Destination(OperandType::Temp, destination.Register, mask);
}

// The swizzle points at the destination's lanes and repeats the last one; First 1, Count 2 gives
// {1, 2, 2, 2}.
Value Translator::ValueOf(const Destination_& destination) const
{
    Value value;
    uint8_t swizzle[4];
    for (uint32_t i = 0; i < 4; ++i)
        swizzle[i] = uint8_t(destination.First + (i < destination.Count ? i : destination.Count - 1));
    value.Op = Source(OperandType::Temp, destination.Register, swizzle);
    value.Count = destination.Count;
    return value;
}

// Maps destination lane i to value component i - First, clamped to the value's last component, and
// scalars broadcast. Example: a 2-component value under First 1, Count 2 reads components {0, 0,
// 1, 1}, so lanes y and z get components 0 and 1. Immediates are rearranged by value instead of by
// swizzle.
Operand Translator::Aligned(const Value& value, const Destination_& destination) const
{
    if (value.Composite || value.Texture >= 0)
        throw Unsupported("composite used as a vector");
    Operand operand = value.Op;
    operand.Mode = Operand::Selection::Swizzle;
    operand.Components = 4;
    if (operand.Type == OperandType::Immediate) {
        uint32_t values[4];
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at = i < destination.First ? 0 : i - destination.First;
            values[i] = value.Op.Values[value.Count == 1 ? 0 : std::min(at, value.Count - 1)];
        }
        std::memcpy(operand.Values, values, sizeof(values));
        return operand;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = i < destination.First ? 0 : i - destination.First;
        operand.Swizzle[i] = value.Op.Swizzle[value.Count == 1 ? 0 : std::min(at, value.Count - 1)];
    }
    return operand;
}

// Lines a value up from lane 0, for instructions whose sources are read by position rather than
// per written lane, such as dot products, sample coordinates and addresses.
Operand Translator::Natural(const Value& value, uint32_t count) const
{
    return Aligned(value, Destination_{0, 0, count});
}

// Builds a constant from its SPIR-V words; vector words are member ids when a member constant
// exists and otherwise taken as raw bits, and each member constant contributes its first word.
Value Translator::Constant(uint32_t typeId, const std::vector<uint32_t>& words)
{
    const SpirvType& type = TypeOf(typeId);
    if (type.Kind == SpirvType::Kind::Vector) {
        Value value;
        value.Op = Immediate({0});
        value.Op.Components = 4;
        value.Count = type.Count;
        for (uint32_t i = 0; i < type.Count && i < words.size(); ++i) {
            // Composite constants name their members.
            const auto member = m_Module.Constants.find(words[i]);
            value.Op.Values[i] = member != m_Module.Constants.end() ? member->second.second.at(0) : words[i];
        }
        return value;
    }
    // Struct and array constants become composites whose members resolve through Get, so nested
    // constants are cached under their own ids.
    if (type.Kind == SpirvType::Kind::Struct || type.Kind == SpirvType::Kind::Array) {
        Value value;
        value.Composite = true;
        for (uint32_t member : words)
            value.Members.push_back(Get(member));
        if (words.size() == 4 && value.Members.empty())
            throw Unsupported("undefined composite");
        return value;
    }
    Value value;
    // Scalars take their first word as the immediate bits, or 0 when there are no words.
    value.Op = Immediate({words.empty() ? 0u : words[0]});
    value.Op.Components = 4;
    value.Count = 1;
    return value;
}

// Resolves an id to its Value: translated results first, then module constants, built on first use
// and cached in m_Values; anything else is a forward use and aborts the stage.
Value Translator::Get(uint32_t id)
{
    if (auto found = m_Values.find(id); found != m_Values.end())
        return found->second;
    if (auto constant = m_Module.Constants.find(id); constant != m_Module.Constants.end()) {
        const SpirvType& type = TypeOf(constant->second.first);
        Value value;
        if ((type.Kind == SpirvType::Kind::Struct || type.Kind == SpirvType::Kind::Array) &&
            constant->second.second.size() == 4 && constant->second.second[0] == 0 &&
            m_Module.Constants.find(0) == m_Module.Constants.end() && constant->second.second[1] == 0) {
            // An undefined composite: zero members.
            value.Composite = true;
            // Arrays expand to Count copies of their element type, so a zero composite has the
            // same member shape as a real one.
            const std::vector<uint32_t>& members =
                type.Kind == SpirvType::Kind::Struct ? type.Members : std::vector<uint32_t>(type.Count, type.Element);
            for (uint32_t member : members)
                value.Members.push_back(Constant(member, {0, 0, 0, 0}));
        } else {
            value = Constant(constant->second.first, constant->second.second);
        }
        m_Values[id] = value;
        return value;
    }
    throw Unsupported("value used before its definition: " + std::to_string(id));
}

// Takes one component: a member of a composite, or a scalar view whose whole swizzle (or all four
// immediate slots) repeat that component, so later alignment broadcasts it.
Value Translator::Component(const Value& value, uint32_t component) const
{
    if (value.Composite)
        return value.Members.at(component);
    Value part = value;
    part.Count = 1;
    if (part.Op.Type == OperandType::Immediate) {
        const uint32_t bits = value.Op.Values[component];
        for (uint32_t& v : part.Op.Values)
            v = bits;
    } else {
        const uint8_t c = value.Op.Swizzle[component];
        for (uint8_t& s : part.Op.Swizzle)
            s = c;
    }
    return part;
}

// Emits one instruction into a fresh destination of count lanes and returns it as a Value; each
// source is aligned to the destination's lanes, which allows scalar results to land in any packed
// lane. Only one to three sources fit the switch below.
Value Translator::Apply(Opcode opcode, uint32_t count, std::initializer_list<Value> sources, uint32_t controls)
{
    const Destination_ destination = Allocate(count);
    std::vector<Operand> operands;
    operands.push_back(DestinationOf(destination));
    for (const Value& source : sources)
        operands.push_back(Aligned(source, destination));
    switch (operands.size()) {
    case 2:
        m_Body.Emit(opcode, {operands[0], operands[1]}, controls);
        break;
    case 3:
        m_Body.Emit(opcode, {operands[0], operands[1], operands[2]}, controls);
        break;
    case 4:
        m_Body.Emit(opcode, {operands[0], operands[1], operands[2], operands[3]}, controls);
        break;
    default:
        throw Unsupported("operand count");
    }
    return ValueOf(destination);
}

// Copies a value into a fresh register; used before Negated, which rejects immediates, and
// wherever a plain temp or a stable snapshot is needed.
Value Translator::Move(const Value& value)
{
    return Apply(Opcode::Mov, value.Count, {value});
}

// Flips the source negate modifier, so negating twice cancels; immediates carry no modifier, so
// callers Move them first.
Value Translator::Negated(Value value) const
{
    if (value.Op.Type == OperandType::Immediate)
        throw Unsupported("negated immediate");
    value.Op.Negate = !value.Op.Negate;
    return value;
}

// Sets the absolute modifier and clears negate, since |-x| equals |x|.
Value Translator::Absolute(Value value) const
{
    value.Op.Absolute = true;
    value.Op.Negate = false;
    return value;
}

// A scalar immediate with the same bits in all four slots, so it aligns under any lane.
Value Translator::SplatBits(uint32_t bits) const
{
    Value value;
    value.Op = Immediate({bits, bits, bits, bits});
    value.Count = 1;
    return value;
}

Value Translator::Splat(float value) const
{
    return SplatBits(FloatBits(value));
}

// Allocates fresh registers with the same composite tree and lane counts as shape; used for phis,
// staged phi copies and composite selects.
Value Translator::AllocateLike(const Value& shape)
{
    if (shape.Composite) {
        Value value;
        value.Composite = true;
        for (const Value& member : shape.Members)
            value.Members.push_back(AllocateLike(member));
        return value;
    }
    return ValueOf(Allocate(shape.Count));
}

// Emits one Mov per leaf; for each leaf of the target, the destination is rebuilt from its
// register index and first swizzle lane, which holds because every leaf target comes from ValueOf.
void Translator::CopyInto(const Value& target, const Value& source)
{
    if (target.Composite) {
        for (size_t i = 0; i < target.Members.size(); ++i)
            CopyInto(target.Members[i], source.Members.at(i));
        return;
    }
    const uint8_t first = target.Op.Swizzle[0];
    const Destination_ destination{target.Op.Index[0], first, target.Count};
    m_Body.Emit(Opcode::Mov, {DestinationOf(destination), Aligned(source, destination)});
}

// Finds an interface element by variable name; its position in the list is its register number,
// returned through reg.
const InterfaceElement* Translator::Element(const std::vector<InterfaceElement>& list, const std::string& name,
                                            uint32_t& reg) const
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i].Variable == name) {
            reg = i;
            return &list[i];
        }
    return nullptr;
}

// Names the interface variable behind a pointer; componentIndex tells the caller which index, if
// any, selects a single component. For the per-vertex block the first index must be the constant
// member carrying the Position built-in, which maps to gl_Position with the component index at 1.
std::string Translator::VariableName(const Pointer& pointer, size_t& componentIndex) const
{
    componentIndex = 0;
    const auto variable = m_Module.Variables.at(pointer.Variable);
    const uint32_t pointee = TypeOf(variable.first).Element;
    if (TypeOf(pointee).Kind == SpirvType::Kind::Struct) {
        // gl_PerVertex: the member's built-in.
        const uint32_t member = m_Module.Constants.at(pointer.Indices.at(0)).second.at(0);
        auto builtIn = m_Module.MemberBuiltIns.find({pointee, member});
        if (builtIn == m_Module.MemberBuiltIns.end() || builtIn->second != spv::BuiltInPosition)
            throw Unsupported("output block member");
        componentIndex = 1;
        return "gl_Position";
    }
    auto name = m_Module.Names.find(pointer.Variable);
    if (name == m_Module.Names.end())
        throw Unsupported("unnamed variable");
    return name->second;
}

// Reads constant buffer 0; the block's member 0 is either one vector or an array of vectors
// indexed by the second chain index, and a third index picks a component.
Value Translator::Uniform(const Pointer& pointer)
{
    // Block member 0, then the array index (if an array), then a component.
    const auto variable = m_Module.Variables.at(pointer.Variable);
    const SpirvType& block = TypeOf(TypeOf(variable.first).Element);
    const SpirvType& member = TypeOf(block.Members.at(0));
    size_t next = 1;
    Operand buffer;
    buffer.Type = OperandType::ConstantBuffer;
    buffer.IndexCount = 2;
    buffer.Index[0] = 0;
    uint32_t vectorType = block.Members.at(0);
    bool dynamic = false;
    // A constant index becomes the row number directly; otherwise the row is addressed relative to
    // a temp register lane, so a modified or non-temp index is first moved into a plain register.
    if (member.Kind == SpirvType::Kind::Array) {
        vectorType = member.Element;
        const uint32_t index = pointer.Indices.at(next++);
        Value indexValue = Get(index);
        if (indexValue.Op.Type == OperandType::Immediate) {
            buffer.Index[1] = indexValue.Op.Values[0];
        } else {
            if (indexValue.Op.Type != OperandType::Temp || indexValue.Op.Negate || indexValue.Op.Absolute)
                indexValue = Move(indexValue);
            buffer.Relative = true;
            buffer.RelativeRegister = indexValue.Op.Index[0];
            buffer.RelativeComponent = indexValue.Op.Swizzle[0];
            dynamic = true;
            m_DynamicBuffer = true;
        }
    }
    m_UsesBuffer = true;
    Value vector;
    vector.Op = buffer;
    vector.Count = CountOf(vectorType);
    if (dynamic)
        vector = Move(vector); // the index register may change later (loops)
    if (next >= pointer.Indices.size())
        return vector;
    Value component = Get(pointer.Indices[next]);
    if (component.Op.Type == OperandType::Immediate)
        return Component(vector, component.Op.Values[0]);
    // A component chosen at run time.
    Value result = Component(vector, 3);
    // A run-time component is picked by a chain of Movc: start with w, then replace with z, y and
    // x when the index equals 2, 1 and 0. Index 1 leaves y after the last step.
    for (int c = 2; c >= 0; --c) {
        Value is = Apply(Opcode::IEq, 1, {component, SplatBits(uint32_t(c))});
        result = Apply(Opcode::Movc, 1, {is, Component(vector, uint32_t(c)), result});
    }
    return result;
}

// Dispatches on storage class; each branch returns a Value and records what the declarations will
// need.
Value Translator::Load(const Pointer& pointer)
{
    const auto variable = m_Module.Variables.at(pointer.Variable);
    switch (variable.second) {
    case spv::StorageUniform:
        return Uniform(pointer);
    case spv::StorageUniformConstant: {
        const std::string& name = m_Module.Names.at(pointer.Variable);
        const std::string prefix = "txBuffer";
        int slot = -1;
        // Slot from the name: "txBuffer" is 0, "txBuffer2" is 2, SourceTexture is 0,
        // DestinationTexture is the read-write slot. A non-numeric suffix makes stoi throw, which
        // TranslateStage also catches.
        if (name == prefix)
            slot = 0;
        else if (name.rfind(prefix, 0) == 0)
            slot = std::stoi(name.substr(prefix.size()));
        else if (name == "SourceTexture")
            slot = 0;
        else if (name == "DestinationTexture")
            slot = ReadWriteSlot;
        if (slot < 0 || (slot > 3 && slot != ReadWriteSlot))
            throw Unsupported("texture without a register: " + name);
        Value texture;
        texture.Texture = slot;
        // Looks through a sampled-image type to its image type to read the multisampled flag.
        uint32_t type = TypeOf(variable.first).Element;
        if (TypeOf(type).Kind == SpirvType::Kind::SampledImage)
            type = TypeOf(type).Element;
        m_TextureMultisampled[uint32_t(slot)] = TypeOf(type).Multisampled;
        return texture;
    }
    case spv::StorageInput: {
        size_t componentIndex = 0;
        std::string name = VariableName(pointer, componentIndex);
        Value value;
        // The thread id is a three-component operand with no register index; ~0u in m_InputsRead
        // asks Run to declare it.
        if (name == "gl_GlobalInvocationID") {
            const uint8_t identity[4] = {0, 1, 2, 3};
            Operand id = Source(OperandType::ThreadId, 0, identity);
            id.IndexCount = 0;
            value.Op = id;
            value.Count = 3;
            m_InputsRead.insert(~0u);
        } else {
            uint32_t reg = 0;
            const InterfaceElement* element = Element(m_Stage.Inputs, name, reg);
            if (!element)
                throw Unsupported("input without a semantic: " + name);
            const uint8_t swizzle[4] = {0, 1, 2, 3};
            value.Op = Source(OperandType::Input, reg, swizzle);
            value.Count = element->Components;
            m_InputsRead.insert(reg);
        }
        // A per-component access reads the index as a constant; the chain index must be a constant
        // whose first word is the component.
        if (componentIndex < pointer.Indices.size())
            return Component(value, Get(pointer.Indices[componentIndex]).Op.Values[0]);
        return value;
    }
    // Outputs can be read only through the shadow register that Run allocated for them, and the
    // copy returned by Move does not change when later stores write the shadow.
    case spv::StorageOutput: {
        size_t componentIndex = 0;
        const std::string name = VariableName(pointer, componentIndex);
        auto shadow = m_Shadows.find(name);
        if (shadow == m_Shadows.end())
            throw Unsupported("output read before any write: " + name);
        Value value = ValueOf(shadow->second);
        if (componentIndex < pointer.Indices.size())
            value = Component(value, Get(pointer.Indices[componentIndex]).Op.Values[0]);
        return Move(value);
    }
    default:
        throw Unsupported("load from this storage");
    }
}

// Writes an output: depth goes to the depth register, shadowed outputs to their register, and all
// others straight to their output register through the written lanes.
void Translator::Store(const Pointer& pointer, const Value& value)
{
    size_t componentIndex = 0;
    const std::string name = VariableName(pointer, componentIndex);
    Operand destination;
    Destination_ lanes{0, 0, value.Count};
    if (name == "gl_FragDepth") {
        destination = NullOperand();
        destination.Type = OperandType::OutputDepth;
        destination.Components = 1;
        m_WritesDepth = true;
        m_Body.Emit(Opcode::Mov, {destination, Aligned(value, lanes)});
        return;
    }
    // DiscardOnly stages drop color writes entirely; their declared outputs are still emitted by
    // Run.
    if (m_Stage.DiscardOnly && name == "outColor")
        return;
    uint32_t reg = 0;
    const InterfaceElement* element = Element(m_Stage.Outputs, name, reg);
    if (!element)
        throw Unsupported("output without a semantic: " + name);
    // A component store shifts the lanes; example: storing a scalar to component 2 writes mask
    // 0b0100 with the value aligned under z.
    if (componentIndex < pointer.Indices.size())
        lanes.First = Get(pointer.Indices[componentIndex]).Op.Values[0];
    if (auto shadow = m_Shadows.find(name); shadow != m_Shadows.end()) {
        const Destination_ target{shadow->second.Register, lanes.First, lanes.Count};
        m_Body.Emit(Opcode::Mov, {DestinationOf(target), Aligned(value, target)});
        return;
    }
    const uint32_t mask = ((1u << lanes.Count) - 1) << lanes.First;
    m_Body.Emit(Opcode::Mov, {Destination(OperandType::Output, reg, mask), Aligned(value, lanes)});
}

// Reduces to t = min/max in [0, 1], takes a polynomial in t² times t, then fixes octants: if |x| <
// |y| use π/2 - r, if x < 0 use π - r, if y < 0 negate. Example: x = y = 1 gives t = 1, and the
// coefficients sum to about 0.785398, or π/4.
Value Translator::Atan2(const Value& y, const Value& x, uint32_t count)
{
    // Octant reduction and a minimax polynomial on [0, 1] (error below 1e-5).
    const Value ax = Absolute(x), ay = Absolute(y);
    const Value big = Apply(Opcode::Max, count, {ax, ay});
    const Value small = Apply(Opcode::Min, count, {ax, ay});
    // The 1e-30 floor keeps the divisor nonzero; x = y = 0 gives t = 0 and a result of 0.
    const Value t = Apply(Opcode::Div, count, {small, Apply(Opcode::Max, count, {big, Splat(1e-30f)})});
    const Value t2 = Apply(Opcode::Mul, count, {t, t});
    const float coefficients[] = {-0.01172120f, 0.05265332f, -0.11643287f, 0.19354346f, -0.33262347f, 0.99997726f};
    Value p = Splat(coefficients[0]);
    for (int i = 1; i < 6; ++i)
        p = Apply(Opcode::Mad, count, {p, t2, Splat(coefficients[i])});
    Value r = Apply(Opcode::Mul, count, {p, t});
    const float halfPi = 1.57079632679f, pi = 3.14159265359f;
    r = Apply(Opcode::Movc, count, {Apply(Opcode::Lt, count, {ax, ay}), Apply(Opcode::Add, count, {Splat(halfPi), Negated(r)}), r});
    r = Apply(Opcode::Movc, count, {Apply(Opcode::Lt, count, {x, Splat(0.0f)}), Apply(Opcode::Add, count, {Splat(pi), Negated(r)}), r});
    return Apply(Opcode::Movc, count, {Apply(Opcode::Lt, count, {y, Splat(0.0f)}), Negated(r), r});
}

// Translates extended instructions by their instruction number; each case maps onto one or a few
// bytecode opcodes, and numbers not listed abort the stage.
Value Translator::Extended(uint32_t count, uint32_t instruction, const std::vector<uint32_t>& operands)
{
    auto arg = [&](size_t i) { return Get(operands.at(i)); };
    switch (instruction) {
    case 4: // FAbs
        return Apply(Opcode::Mov, count, {Absolute(arg(0))});
    case 6: { // FSign
        // Comparisons give all-ones (-1 as an integer) or zero, so negative - positive is -1 for x
        // < 0, 1 for x > 0 and 0 otherwise, then converted to float.
        const Value positive = Apply(Opcode::Lt, count, {Splat(0.0f), arg(0)});
        const Value negative = Apply(Opcode::Lt, count, {arg(0), Splat(0.0f)});
        return Apply(Opcode::Itof, count, {Apply(Opcode::IAdd, count, {negative, Negated(positive)})});
    }
    case 8:
        return Apply(Opcode::RoundNi, count, {arg(0)});
    case 9:
        return Apply(Opcode::RoundPi, count, {arg(0)});
    case 10:
        return Apply(Opcode::Frc, count, {arg(0)});
    case 25:
        return Atan2(arg(0), arg(1), count);
    case 26: { // Pow
        const Value logarithm = Apply(Opcode::Log, count, {arg(0)});
        // x^y as Exp(Log(x) · y), which holds when Log and Exp share a base.
        return Apply(Opcode::Exp, count, {Apply(Opcode::Mul, count, {logarithm, arg(1)})});
    }
    case 29:
        return Apply(Opcode::Exp, count, {arg(0)});
    case 30:
        return Apply(Opcode::Log, count, {arg(0)});
    case 31:
        return Apply(Opcode::Sqrt, count, {arg(0)});
    case 32:
        return Apply(Opcode::Rsq, count, {arg(0)});
    case 37:
        return Apply(Opcode::Min, count, {arg(0), arg(1)});
    case 38:
        return Apply(Opcode::UMin, count, {arg(0), arg(1)});
    case 39:
        return Apply(Opcode::IMin, count, {arg(0), arg(1)});
    case 40:
        return Apply(Opcode::Max, count, {arg(0), arg(1)});
    case 41:
        return Apply(Opcode::UMax, count, {arg(0), arg(1)});
    case 42:
        return Apply(Opcode::IMax, count, {arg(0), arg(1)});
    case 43:
        // Clamps as Min(Max(x, lo), hi) in float, unsigned or signed form.
        return Apply(Opcode::Min, count, {Apply(Opcode::Max, count, {arg(0), arg(1)}), arg(2)});
    case 44:
        return Apply(Opcode::UMin, count, {Apply(Opcode::UMax, count, {arg(0), arg(1)}), arg(2)});
    case 45:
        return Apply(Opcode::IMin, count, {Apply(Opcode::IMax, count, {arg(0), arg(1)}), arg(2)});
    case 46: { // FMix: a + (b - a) t
        // The Move before Negated is needed because Negated rejects immediates, and a constant
        // first argument is common.
        const Value difference = Apply(Opcode::Add, count, {arg(1), Negated(Move(arg(0)))});
        return Apply(Opcode::Mad, count, {difference, arg(2), arg(0)});
    }
    case 48: // Step
        // Ge yields an all-ones mask, and And with the bits of 1.0 turns it into 1.0 or 0.0.
        return Apply(Opcode::And, count, {Apply(Opcode::Ge, count, {arg(1), arg(0)}), Splat(1.0f)});
    case 49: { // SmoothStep
        const Value range = Apply(Opcode::Add, count, {arg(1), Negated(Move(arg(0)))});
        const Value offset = Apply(Opcode::Add, count, {arg(2), Negated(Move(arg(0)))});
        // t = (x - edge0)/(edge1 - edge0); the result t²(3 - 2t) comes from one Mad and two Muls.
        const Value t = Apply(Opcode::Div, count, {offset, range}, 1u << 2);
        const Value shape = Apply(Opcode::Mad, count, {t, Splat(-2.0f), Splat(3.0f)});
        return Apply(Opcode::Mul, count, {Apply(Opcode::Mul, count, {t, t}), shape});
    }
    case 50:
        return Apply(Opcode::Mad, count, {arg(0), arg(1), arg(2)});
    case 66: { // Length
        const Value v = arg(0);
        const Opcode dot = v.Count == 2 ? Opcode::Dp2 : v.Count == 3 ? Opcode::Dp3 : Opcode::Dp4;
        // A scalar's length is its absolute value; vectors take the dot product with themselves
        // and a square root, so (3, 4) gives 25, then 5.
        if (v.Count == 1)
            return Apply(Opcode::Mov, 1, {Absolute(v)});
        const Destination_ destination = Allocate(1);
        m_Body.Emit(dot, {DestinationOf(destination), Natural(v, v.Count), Natural(v, v.Count)});
        return Apply(Opcode::Sqrt, 1, {ValueOf(destination)});
    }
    default:
        throw Unsupported("extended instruction " + std::to_string(instruction));
    }
}

// Translates one instruction into m_Values; control flow terminators never reach here, since
// EmitRange handles them.
void Translator::Translate(const SpirvInstruction& instruction)
{
    const std::vector<uint32_t>& w = instruction.Words;
    const uint32_t opcode = instruction.Opcode;
    auto pointerOf = [&](uint32_t id) {
        if (auto found = m_Pointers.find(id); found != m_Pointers.end())
            return found->second;
        Pointer variable;
        variable.Variable = id;
        return variable;
    };
    // Store and the image write have no result id or type, so they are handled before w[0] and
    // w[1] are read as type and id.
    if (opcode == spv::Store) {
        Store(pointerOf(w[0]), Get(w[1]));
        return;
    }
    if (opcode == 99) { // OpImageWrite
        const Value address = Get(w.at(1));
        // Writes all four channels of u0 at an address built from the first two lanes of the
        // coordinate.
        m_Body.Emit(Opcode::StoreUavTyped, {Destination(OperandType::Uav, 0, 0xf), Natural(address, 2),
                                            Natural(Get(w.at(2)), 4)});
        m_UsesReadWriteTexture = true;
        return;
    }
    const uint32_t type = w.at(0);
    const uint32_t id = w.at(1);
    // Access chains and phis never use count, and skipping CountOf keeps their pointer and
    // composite types out of the lookup.
    const uint32_t count = opcode == spv::AccessChain || opcode == spv::Phi ? 1 : CountOf(type);
    auto arg = [&](size_t i) { return Get(w.at(i)); };
    auto binary = [&](Opcode op) { return Apply(op, count, {arg(2), arg(3)}); };
    Value result;
    switch (opcode) {
    case spv::AccessChain: {
        // Chaining onto an earlier chain copies its indices and appends the new ones, so a Load
        // sees one flattened pointer.
        Pointer pointer = pointerOf(w[2]);
        pointer.Indices.insert(pointer.Indices.end(), w.begin() + 3, w.end());
        m_Pointers[id] = pointer;
        return;
    }
    case spv::Load: {
        result = Load(pointerOf(w[2]));
        break;
    }
    case spv::Phi:
        return; // allocated ahead, filled by the predecessors
    case spv::Undef:
        result = Constant(type, {0, 0, 0, 0});
        break;
    case spv::SampledImage:
    case spv::Image:
    case spv::Bitcast:
        // These pass the operand through unchanged: texture values already carry their slot, and
        // registers hold untyped bits, so a bitcast needs no instruction.
        result = arg(2);
        break;
    case spv::CompositeExtract: {
        result = arg(2);
        // Each literal index descends one level, through members or vector components.
        for (size_t i = 3; i < w.size(); ++i)
            result = Component(result, w[i]);
        break;
    }
    case spv::CompositeConstruct: {
        const SpirvType& composite = TypeOf(type);
        if (composite.Kind != SpirvType::Kind::Vector) {
            result.Composite = true;
            for (size_t i = 2; i < w.size(); ++i)
                result.Members.push_back(arg(i));
            break;
        }
        // A vector is assembled lane by lane; vec4(vec2 a, b, c) writes a into lanes 0 and 1, b
        // into 2 and c into 3 of one fresh register.
        const Destination_ destination = Allocate(count);
        uint32_t lane = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            const Value part = arg(i);
            const Destination_ lanes{destination.Register, destination.First + lane, part.Count};
            m_Body.Emit(Opcode::Mov, {DestinationOf(lanes), Aligned(part, lanes)});
            lane += part.Count;
        }
        result = ValueOf(destination);
        break;
    }
    case spv::CompositeInsert: {
        const Value object = arg(2);
        const Value composite = arg(3);
        if (composite.Composite) {
            if (w.size() != 5)
                throw Unsupported("nested insert");
            result = composite;
            result.Members.at(w[4]) = object;
            break;
        }
        // A vector insert copies the vector to a fresh register, then overwrites one lane counted
        // from the copy's first lane.
        result = Move(composite);
        const Destination_ lane{result.Op.Index[0], uint32_t(result.Op.Swizzle[0] + w.at(4)), 1};
        m_Body.Emit(Opcode::Mov, {DestinationOf(lane), Aligned(object, lane)});
        break;
    }
    case spv::VectorShuffle: {
        const Value first = arg(2), second = arg(3);
        const Destination_ destination = Allocate(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t pick = w.at(4 + i);
            // 0xffffffff marks an undefined lane, filled with zero; picks past the first vector's
            // count index into the second, so with a 2-lane first vector pick 3 is the second's
            // component 1.
            const Value part = pick == 0xffffffff ? Splat(0.0f)
                               : pick < first.Count ? Component(first, pick)
                                                    : Component(second, pick - first.Count);
            const Destination_ lane{destination.Register, destination.First + i, 1};
            m_Body.Emit(Opcode::Mov, {DestinationOf(lane), Aligned(part, lane)});
        }
        result = ValueOf(destination);
        break;
    }
    case spv::ConvertFToS:
        result = Apply(Opcode::Ftoi, count, {arg(2)});
        break;
    case spv::ConvertFToU:
        result = Apply(Opcode::Ftou, count, {arg(2)});
        break;
    case spv::ConvertSToF:
        result = Apply(Opcode::Itof, count, {arg(2)});
        break;
    case spv::ConvertUToF:
        result = Apply(Opcode::Utof, count, {arg(2)});
        break;
    case spv::FNegate:
        // The Move first is needed because Negated rejects immediate sources.
        result = Apply(Opcode::Mov, count, {Negated(Move(arg(2)))});
        break;
    case spv::SNegate:
        result = Apply(Opcode::INeg, count, {arg(2)});
        break;
    case spv::FAdd:
        result = binary(Opcode::Add);
        break;
    case spv::FSub:
        result = Apply(Opcode::Add, count, {arg(2), Negated(Move(arg(3)))});
        break;
    case spv::FMul:
    case spv::VectorTimesScalar:
        result = binary(Opcode::Mul);
        break;
    case spv::FDiv:
        result = binary(Opcode::Div);
        break;
    case spv::IAdd:
        result = binary(Opcode::IAdd);
        break;
    case spv::ISub:
        // Integer subtraction as a + (-b) with INeg, since integer sources take no separate
        // subtract opcode here.
        result = Apply(Opcode::IAdd, count, {arg(2), Apply(Opcode::INeg, count, {arg(3)})});
        break;
    case spv::IMul: {
        const Destination_ destination = Allocate(count);
        // The first destination of IMul receives the high half of the product; a null operand
        // discards it.
        m_Body.Emit(Opcode::IMul, {NullOperand(), DestinationOf(destination), Aligned(arg(2), destination),
                                   Aligned(arg(3), destination)});
        result = ValueOf(destination);
        break;
    }
    case spv::SDiv:
    case spv::SMod:
    case spv::SRem: {
        // The shaders divide small integers; through float, truncating.
        const Value a = Apply(Opcode::Itof, count, {arg(2)});
        const Value b = Apply(Opcode::Itof, count, {arg(3)});
        // Truncating division through float: 7 / -2 = -3.5, RoundZ gives -3. Both remainder forms
        // then compute a - q·b, so 7 - (-3 · -2) = 1.
        const Value quotient = Apply(Opcode::Ftoi, count, {Apply(Opcode::RoundZ, count, {Apply(Opcode::Div, count, {a, b})})});
        if (opcode == spv::SDiv) {
            result = quotient;
            break;
        }
        const Destination_ product = Allocate(count);
        m_Body.Emit(Opcode::IMul, {NullOperand(), DestinationOf(product), Aligned(quotient, product),
                                   Aligned(arg(3), product)});
        result = Apply(Opcode::IAdd, count, {arg(2), Apply(Opcode::INeg, count, {ValueOf(product)})});
        break;
    }
    case spv::UDiv:
    case spv::UMod: {
        const Destination_ destination = Allocate(count);
        // UDiv writes a quotient and a remainder in one instruction; the unwanted one goes to a
        // null operand.
        const Operand quotient = opcode == spv::UDiv ? DestinationOf(destination) : NullOperand();
        const Operand remainder = opcode == spv::UMod ? DestinationOf(destination) : NullOperand();
        m_Body.Emit(Opcode::UDiv, {quotient, remainder, Aligned(arg(2), destination), Aligned(arg(3), destination)});
        result = ValueOf(destination);
        break;
    }
    case spv::Dot: {
        const Value a = arg(2), b = arg(3);
        // The dot opcode follows the first operand's width, and any width other than 2 or 3 uses
        // Dp4.
        const Opcode dot = a.Count == 2 ? Opcode::Dp2 : a.Count == 3 ? Opcode::Dp3 : Opcode::Dp4;
        const Destination_ destination = Allocate(1);
        m_Body.Emit(dot, {DestinationOf(destination), Natural(a, a.Count), Natural(b, b.Count)});
        result = ValueOf(destination);
        break;
    }
    case spv::LogicalOr:
    case spv::BitwiseOr:
        // Comparisons produce all-ones or zero masks, so logical and bitwise forms share the same
        // opcodes.
        result = binary(Opcode::Or);
        break;
    case spv::LogicalAnd:
    case spv::BitwiseAnd:
        result = binary(Opcode::And);
        break;
    case spv::BitwiseXor:
        result = binary(Opcode::Xor);
        break;
    case spv::LogicalNot:
    case spv::Not:
        result = Apply(Opcode::Not, count, {arg(2)});
        break;
    case spv::Select: {
        const Value condition = arg(2);
        const Value a = arg(3), b = arg(4);
        // Composite selects run one Movc per leaf into freshly allocated registers, with the
        // condition aligned to each leaf's lanes.
        if (a.Composite) {
            result = AllocateLike(a);
            std::function<void(Value&, const Value&, const Value&)> select = [&](Value& to, const Value& x,
                                                                                   const Value& y) {
                if (to.Composite) {
                    for (size_t i = 0; i < to.Members.size(); ++i)
                        select(to.Members[i], x.Members.at(i), y.Members.at(i));
                    return;
                }
                const Destination_ lanes{to.Op.Index[0], to.Op.Swizzle[0], to.Count};
                m_Body.Emit(Opcode::Movc, {DestinationOf(lanes), Aligned(condition, lanes), Aligned(x, lanes),
                                           Aligned(y, lanes)});
            };
            select(result, a, b);
            break;
        }
        result = Apply(Opcode::Movc, count, {condition, a, b});
        break;
    }
    case spv::IEqual:
        result = binary(Opcode::IEq);
        break;
    case spv::INotEqual:
        result = binary(Opcode::INe);
        break;
    case spv::SLessThan:
        result = binary(Opcode::ILt);
        break;
    case spv::SGreaterThan:
        // Greater-than swaps the operands of less-than, and less-or-equal swaps those of
        // greater-or-equal: a > b is emitted as b < a.
        result = Apply(Opcode::ILt, count, {arg(3), arg(2)});
        break;
    case spv::SLessThanEqual:
        result = Apply(Opcode::IGe, count, {arg(3), arg(2)});
        break;
    case spv::SGreaterThanEqual:
        result = binary(Opcode::IGe);
        break;
    case spv::ULessThan:
        result = binary(Opcode::ULt);
        break;
    case spv::UGreaterThan:
        result = Apply(Opcode::ULt, count, {arg(3), arg(2)});
        break;
    case spv::ULessThanEqual:
        result = Apply(Opcode::UGe, count, {arg(3), arg(2)});
        break;
    case spv::UGreaterThanEqual:
        result = binary(Opcode::UGe);
        break;
    case spv::FOrdEqual:
        result = binary(Opcode::Eq);
        break;
    case spv::FOrdNotEqual:
    case spv::FUnordNotEqual:
        result = binary(Opcode::Ne);
        break;
    case spv::FOrdLessThan:
        result = binary(Opcode::Lt);
        break;
    case spv::FOrdGreaterThan:
        result = Apply(Opcode::Lt, count, {arg(3), arg(2)});
        break;
    case spv::FOrdLessThanEqual:
        result = Apply(Opcode::Ge, count, {arg(3), arg(2)});
        break;
    case spv::FOrdGreaterThanEqual:
        result = binary(Opcode::Ge);
        break;
    case spv::ShiftLeftLogical:
        result = binary(Opcode::IShl);
        break;
    case spv::ShiftRightLogical:
        result = binary(Opcode::UShr);
        break;
    case spv::ShiftRightArithmetic:
        result = binary(Opcode::IShr);
        break;
    case spv::DPdx:
        result = Apply(Opcode::DerivRtx, count, {arg(2)});
        break;
    case spv::DPdy:
        result = Apply(Opcode::DerivRty, count, {arg(2)});
        break;
    case spv::ExtInst:
        result = Extended(count, w.at(3), std::vector<uint32_t>(w.begin() + 4, w.end()));
        break;
    case spv::ImageSampleImplicitLod: {
        const Value texture = arg(2);
        const Value coordinate = arg(3);
        // The sampler shares the texture's slot, so each sampled texture also gets a sampler
        // declaration.
        const uint32_t slot = uint32_t(texture.Texture);
        m_Textures.insert(slot);
        m_Samplers.insert(slot);
        const Destination_ destination = Allocate(4);
        m_Body.Emit(Opcode::Sample, {DestinationOf(destination), Natural(coordinate, 2),
                                     ResourceOperand(OperandType::Resource, slot),
                                     ResourceOperand(OperandType::Sampler, slot)});
        result = ValueOf(destination);
        break;
    }
    case spv::ImageFetch: {
        const Value texture = arg(2);
        const uint32_t slot = uint32_t(texture.Texture);
        m_Textures.insert(slot);
        // Address: x, y, then the level (or 0) in z and w.
        const Destination_ address = Allocate(4);
        // The integer address is x and y from the coordinate, then the level (or 0) in z and w, as
        // the existing comment describes.
        m_Body.Emit(Opcode::Mov, {DestinationOf({address.Register, 0, 2}), Aligned(arg(3), {address.Register, 0, 2})});
        const bool hasOperand = w.size() > 5;
        const uint32_t operandMask = w.size() > 4 ? w[4] : 0;
        Value level = SplatBits(0);
        if (hasOperand && (operandMask & 2)) // Lod
            level = arg(5);
        m_Body.Emit(Opcode::Mov, {DestinationOf({address.Register, 2, 2}), Aligned(level, {address.Register, 2, 2})});
        const Destination_ destination = Allocate(4);
        // Multisampled textures read with LdMs and a sample index; all others read with Ld.
        if (m_TextureMultisampled[slot]) {
            const Value sample = (operandMask & 0x40) ? arg(5) : SplatBits(0);
            m_Body.Emit(Opcode::LdMs, {DestinationOf(destination), Natural(ValueOf(address), 4),
                                       ResourceOperand(OperandType::Resource, slot), Aligned(sample, {0, 0, 1})});
        } else {
            m_Body.Emit(Opcode::Ld, {DestinationOf(destination), Natural(ValueOf(address), 4),
                                     ResourceOperand(OperandType::Resource, slot)});
        }
        result = ValueOf(destination);
        break;
    }
    default:
        throw Unsupported("SPIR-V instruction " + std::to_string(opcode));
    }
    // Stores the result under its id; ids handled by early returns (access chains, phis, stores)
    // never get an entry here.
    m_Values[id] = result;
}

// Only the innermost breakable construct counts; a branch to an outer loop's merge is not a break
// here.
bool Translator::IsBreak(uint32_t to) const
{
    for (auto it = m_Constructs.rbegin(); it != m_Constructs.rend(); ++it)
        if (it->Breakable)
            return it->Merge == to;
    return false;
}

// Only the innermost loop's continue target counts as a continue.
bool Translator::IsContinue(uint32_t to) const
{
    for (auto it = m_Constructs.rbegin(); it != m_Constructs.rend(); ++it)
        if (it->Loop)
            return it->Continue == to;
    return false;
}

// Copies each phi's incoming value for the edge from -> to into the phi's preallocated registers;
// must run before the branch that takes the edge.
void Translator::PhiCopies(uint32_t from, uint32_t to)
{
    const SpirvBlock* block = m_Blocks.at(to);
    std::vector<std::pair<Value, Value>> copies;
    for (const SpirvInstruction& instruction : block->Body) {
        if (instruction.Opcode != spv::Phi)
            continue;
        const std::vector<uint32_t>& w = instruction.Words;
        for (size_t i = 2; i + 1 < w.size(); i += 2)
            if (w[i + 1] == from)
                copies.push_back({m_Values.at(w[1]), Get(w[i])});
    }
    // Through fresh registers, so one phi never reads another's new value.
    if (copies.size() > 1)
        for (auto& copy : copies) {
            Value staged = AllocateLike(copy.second);
            CopyInto(staged, copy.second);
            copy.second = staged;
        }
    for (const auto& copy : copies)
        CopyInto(copy.first, copy.second);
}

// Handles one edge: phi copies first, then nothing if the target is the stop block, a Break or
// Continue if it leaves the construct, otherwise the target's blocks emitted inline up to stop.
void Translator::EmitEdge(uint32_t from, uint32_t to, uint32_t stop)
{
    PhiCopies(from, to);
    if (to == stop)
        return;
    if (IsBreak(to)) {
        m_Body.Emit(Opcode::Break, {});
        return;
    }
    if (IsContinue(to)) {
        // The continue block runs before the loop starts again.
        const Construct loop = [&] {
            for (auto it = m_Constructs.rbegin(); it != m_Constructs.rend(); ++it)
                if (it->Loop)
                    return *it;
            return Construct{};
        }();
        // The continue block's code is emitted at each continue site, up to the loop header,
        // before the Continue instruction.
        EmitRange(to, loop.Header);
        m_Body.Emit(Opcode::Continue, {});
        return;
    }
    // Leaving more than the innermost construct has no bytecode form here.
    for (const Construct& construct : m_Constructs)
        if (construct.Merge == to)
            throw Unsupported("branch out of an outer construct");
    // Inline emission duplicates any blocks that several edges reach before stop.
    EmitRange(to, stop);
}

// Emits blocks from start until control reaches stop, following the structured merges; returns
// early when a block returns, kills, or branches on without a merge. A stop of 0 runs until a
// return, since labels are never 0.
void Translator::EmitRange(uint32_t start, uint32_t stop)
{
    uint32_t label = start;
    while (label != stop) {
        const SpirvBlock* block = m_Blocks.at(label);
        const bool loop = block->Merge.Opcode == spv::LoopMerge;
        if (loop) {
            m_Body.Emit(Opcode::Loop, {});
            // The loop header's own body is translated inside the Loop, so it reruns on each
            // iteration.
            m_Constructs.push_back({block->Merge.Words[0], block->Merge.Words[1], label, true, true});
        }
        for (const SpirvInstruction& instruction : block->Body)
            Translate(instruction);
        const SpirvInstruction& end = block->Terminator;
        const std::vector<uint32_t>& w = end.Words;
        const uint32_t merge = block->Merge.Opcode ? block->Merge.Words[0] : 0;
        // Within a loop construct the body ends at its continue block.
        const uint32_t inner = loop ? block->Merge.Words[1] : merge;
        switch (end.Opcode) {
        case spv::Return:
        case spv::Unreachable:
            // Shadowed outputs reach their registers only here, so each return path stores them.
            CopyShadows();
            m_Body.Emit(Opcode::Ret, {});
            return;
        case spv::Kill:
            // Kill discards through a test on an all-ones immediate, which always passes, then
            // returns.
            m_Body.EmitTest(Opcode::Discard, Immediate({~0u}), true);
            m_Body.Emit(Opcode::Ret, {});
            return;
        case spv::Branch:
            // A loop header's branch emits the body up to the continue block, then falls to the
            // loop ending below.
            if (loop) {
                EmitEdge(label, w[0], inner);
                break;
            }
            EmitEdge(label, w[0], stop);
            return;
        case spv::BranchConditional: {
            const Operand condition = Natural(Get(w[0]), 1);
            // Without a merge the branch must leave through a break or continue; in a loop header
            // each arm runs up to the continue block.
            if (!merge || loop) {
                // One side leaves (break or continue) or this is a loop header.
                m_Body.EmitTest(Opcode::If, condition, true);
                EmitEdge(label, w[1], loop ? inner : stop);
                m_Body.Emit(Opcode::Else, {});
                EmitEdge(label, w[2], loop ? inner : stop);
                m_Body.Emit(Opcode::EndIf, {});
                if (!loop)
                    return;
                break;
            }
            // A selection is pushed as non-breakable so branches to its merge end the arm rather
            // than becoming Break; emission resumes at the merge.
            m_Constructs.push_back({merge, 0, label, false, false});
            m_Body.EmitTest(Opcode::If, condition, true);
            EmitEdge(label, w[1], merge);
            m_Body.Emit(Opcode::Else, {});
            EmitEdge(label, w[2], merge);
            m_Body.Emit(Opcode::EndIf, {});
            m_Constructs.pop_back();
            label = merge;
            continue;
        }
        case spv::Switch: {
            if (!merge)
                throw Unsupported("switch without merge");
            m_Constructs.push_back({merge, 0, label, false, true});
            m_Body.Emit(Opcode::Switch, {Natural(Get(w[0]), 1)});
            std::vector<std::pair<uint32_t, std::vector<uint32_t>>> cases;
            // Cases are grouped by target so that several literals share one body; literals that
            // go to the default block are left to Default.
            for (size_t i = 2; i + 1 < w.size(); i += 2) {
                if (w[i + 1] == w[1])
                    continue; // the default's
                auto found = std::find_if(cases.begin(), cases.end(), [&](auto& c) { return c.first == w[i + 1]; });
                if (found == cases.end())
                    cases.push_back({w[i + 1], {w[i]}});
                else
                    found->second.push_back(w[i]);
            }
            for (const auto& [target, literals] : cases) {
                for (uint32_t literal : literals)
                    m_Body.Emit(Opcode::Case, {Immediate({literal})});
                EmitEdge(label, target, merge);
                // Each case body ends with Break, so none falls into the next case.
                m_Body.Emit(Opcode::Break, {});
            }
            m_Body.Emit(Opcode::Default, {});
            EmitEdge(label, w[1], merge);
            m_Body.Emit(Opcode::Break, {});
            m_Body.Emit(Opcode::EndSwitch, {});
            m_Constructs.pop_back();
            label = merge;
            continue;
        }
        default:
            throw Unsupported("terminator " + std::to_string(end.Opcode));
        }
        // A loop: its continue block, the back edge, then the merge.
        const Construct construct = m_Constructs.back();
        // The continue block runs before EndLoop unless the header is its own continue target;
        // afterwards emission resumes at the loop's merge.
        if (construct.Continue != label)
            EmitRange(construct.Continue, label);
        m_Body.Emit(Opcode::EndLoop, {});
        m_Constructs.pop_back();
        label = construct.Merge;
    }
}

// Builds a Value tree with lane counts but no registers for a type; AllocateLike then turns it
// into registers for a phi.
Value Translator::Shape(uint32_t typeId) const
{
    const SpirvType& type = TypeOf(typeId);
    Value value;
    if (type.Kind == SpirvType::Kind::Struct || type.Kind == SpirvType::Kind::Array) {
        value.Composite = true;
        const std::vector<uint32_t> members =
            type.Kind == SpirvType::Kind::Struct ? type.Members : std::vector<uint32_t>(type.Count, type.Element);
        for (uint32_t member : members)
            value.Members.push_back(Shape(member));
        return value;
    }
    value.Count = CountOf(typeId);
    return value;
}

// Chooses pixel input interpolation: non-float inputs are constant. For floats, the first named
// variable with this name and any decorations decides, Flat before NoPerspective, and everything
// else is linear.
uint32_t Translator::Interpolation_(const std::string& variable, const InterfaceElement& element) const
{
    if (element.Type != ComponentType::Float)
        return uint32_t(Interpolation::Constant);
    for (const auto& [id, name] : m_Module.Names) {
        if (name != variable || !m_Module.Variables.count(id))
            continue;
        auto decorations = m_Module.Decorations.find(id);
        if (decorations == m_Module.Decorations.end())
            break;
        if (decorations->second.count(spv::DecorationFlat))
            return uint32_t(Interpolation::Constant);
        if (decorations->second.count(spv::DecorationNoPerspective))
            return uint32_t(Interpolation::LinearNoPerspective);
    }
    return uint32_t(Interpolation::Linear);
}

void Translator::CopyShadows()
{
    for (const auto& [name, shadow] : m_Shadows) {
        uint32_t reg = 0;
        const InterfaceElement* element = Element(m_Stage.Outputs, name, reg);
        // The element is present, since Run creates shadows only for names found among the
        // outputs.
        const uint32_t mask = (1u << element->Components) - 1;
        const Destination_ lanes{0, 0, element->Components};
        m_Body.Emit(Opcode::Mov, {Destination(OperandType::Output, reg, mask), Aligned(ValueOf(shadow), lanes)});
    }
}

// Runs three passes before emission (block map, output shadows, phi registers), emits the body,
// then wraps it in declarations, signatures and resource definitions.
std::vector<uint8_t> Translator::Run()
{
    for (const SpirvBlock& block : m_Module.Blocks)
        m_Blocks[block.Label] = &block;
    // Any output that is loaded or access-chained anywhere gets a shadow; its stores then go to
    // the shadow too, so a later load sees them.
    for (const SpirvBlock& block : m_Module.Blocks)
        for (const SpirvInstruction& instruction : block.Body) {
            if (instruction.Opcode != spv::Load && instruction.Opcode != spv::AccessChain)
                continue;
            auto variable = m_Module.Variables.find(instruction.Words[2]);
            if (variable == m_Module.Variables.end() || variable->second.second != spv::StorageOutput)
                continue;
            size_t componentIndex = 0;
            Pointer pointer;
            pointer.Variable = instruction.Words[2];
            if (instruction.Opcode == spv::AccessChain)
                pointer.Indices.assign(instruction.Words.begin() + 3, instruction.Words.end());
            const std::string name = VariableName(pointer, componentIndex);
            uint32_t reg = 0;
            const InterfaceElement* element = Element(m_Stage.Outputs, name, reg);
            if (element && !m_Shadows.count(name))
                m_Shadows[name] = Allocate(element->Components < 2 ? 2 : element->Components);
        }
    // Phi registers exist before any block is translated, so a predecessor emitted first can copy
    // into them.
    for (const SpirvBlock& block : m_Module.Blocks)
        for (const SpirvInstruction& instruction : block.Body)
            if (instruction.Opcode == spv::Phi)
                m_Values[instruction.Words[1]] = AllocateLike(Shape(instruction.Words[0]));
    // Stop 0 never matches a label, so emission ends only at returns or kills.
    EmitRange(m_Module.Blocks.front().Label, 0);

    const bool pixel = m_Stage.Kind == ShaderKind::Pixel;
    const bool compute = m_Stage.Kind == ShaderKind::Compute;
    // A separate Program is built because declarations must precede the instructions, and the temp
    // count is known only after emission.
    Program program(m_Stage.Kind, m_Stage.Major, 0);
    program.DeclareGlobalFlags(1); // refactoring allowed
    ResourceDefinitions definitions;
    definitions.Kind = m_Stage.Kind;
    definitions.Major = m_Stage.Major;
    for (uint32_t slot : m_Samplers) {
        program.DeclareSampler(slot);
        // Slot 0 gets no numeric suffix: slot 0 is named samplertxBuffer, slot 2 samplertxBuffer2.
        definitions.Bindings.push_back({"samplertxBuffer" + (slot ? std::to_string(slot) : std::string()),
                                        BindingKind::Sampler, ReturnType::None, BindingDimension::None, slot});
    }
    for (uint32_t slot : m_Textures) {
        const bool multisampled = m_TextureMultisampled[slot];
        // Multisampled textures are declared and bound with an unsigned return type, others as
        // float.
        program.DeclareTexture(slot, multisampled, multisampled ? ComponentType::Uint : ComponentType::Float);
        const std::string name =
            compute ? "SourceTexture" : "txBuffer" + (slot ? std::to_string(slot) : std::string());
        definitions.Bindings.push_back({name, BindingKind::Texture, multisampled ? ReturnType::Uint : ReturnType::Float,
                                        multisampled ? BindingDimension::Texture2DMultisampled
                                                     : BindingDimension::Texture2D,
                                        slot});
    }
    if (m_UsesReadWriteTexture) {
        program.DeclareReadWriteTexture(0, ComponentType::Float);
        definitions.Bindings.push_back({"DestinationTexture", BindingKind::ReadWriteTexture, ReturnType::Float,
                                        BindingDimension::Texture2D, 0});
    }
    if (m_UsesBuffer) {
        program.DeclareConstantBuffer(0, m_Stage.BufferVectors, m_DynamicBuffer);
        definitions.Bindings.push_back({m_Stage.BufferName, BindingKind::ConstantBuffer, ReturnType::None,
                                        BindingDimension::None, 0});
        // The buffer size is 16 bytes per vector, so 4 vectors give 64; the element count field is
        // filled only for more than one vector.
        definitions.ConstantBuffers.push_back({m_Stage.BufferName, m_Stage.BufferVariable, m_Stage.BufferType, 4,
                                               uint16_t(m_Stage.BufferVectors > 1 ? m_Stage.BufferVectors : 0),
                                               16 * m_Stage.BufferVectors});
    }

    std::vector<SignatureElement> inputs, outputs;
    for (uint32_t reg = 0; reg < m_Stage.Inputs.size(); ++reg) {
        const InterfaceElement& element = m_Stage.Inputs[reg];
        // Example: a 3-component element gets mask 0b0111; the read mask stays 0 for inputs the
        // body never read.
        const uint8_t mask = uint8_t((1u << element.Components) - 1);
        const bool position = element.Variable == "gl_FragCoord";
        const bool read = m_InputsRead.count(reg) != 0;
        inputs.push_back({element.Semantic, element.SemanticIndex, position ? SystemValue::Position : SystemValue::None,
                          element.Type, reg, mask, uint8_t(read ? mask : 0)});
        if (!read)
            continue;
        // Only read inputs are declared; pixel inputs also get position or interpolation
        // declarations.
        if (!pixel)
            program.DeclareInput(reg, mask);
        else if (position)
            program.DeclarePixelPosition(reg, mask);
        else
            program.DeclarePixelInput(reg, mask, Interpolation(Interpolation_(element.Variable, element)));
    }
    if (compute && m_InputsRead.count(~0u))
        program.DeclareThreadId(0x3);
    // Every output is declared, written or not, and gl_Position is declared as the position
    // output.
    for (uint32_t reg = 0; reg < m_Stage.Outputs.size(); ++reg) {
        const InterfaceElement& element = m_Stage.Outputs[reg];
        const uint8_t mask = uint8_t((1u << element.Components) - 1);
        const bool position = element.Variable == "gl_Position";
        outputs.push_back({element.Semantic, element.SemanticIndex, position ? SystemValue::Position : SystemValue::None,
                           element.Type, reg, mask, 0});
        if (position)
            program.DeclarePositionOutput(reg);
        else
            program.DeclareOutput(reg, mask);
    }
    if (m_WritesDepth) {
        outputs.push_back({"SV_Depth", 0, SystemValue::None, ComponentType::Float, ~0u, 0x1, 0xe});
        program.DeclareDepthOutput();
    }
    if (compute)
        program.DeclareThreadGroup(16, 16, 1);
    // m_NextRegister counts every temp handed out, packed scalar registers included.
    if (m_NextRegister)
        program.DeclareTemps(m_NextRegister);
    program.AppendInstructions(m_Body);

    std::vector<Chunk> chunks;
    chunks.push_back({FourCC('R', 'D', 'E', 'F'), WriteResourceDefinitions(definitions)});
    chunks.push_back({FourCC('I', 'S', 'G', 'N'), WriteSignature(inputs)});
    chunks.push_back({FourCC('O', 'S', 'G', 'N'), WriteSignature(outputs)});
    // Major version 5 and later wraps the program in SHEX, earlier versions in SHDR.
    chunks.push_back({m_Stage.Major >= 5 ? FourCC('S', 'H', 'E', 'X') : FourCC('S', 'H', 'D', 'R'), program.Bytes()});
    return WriteContainer(chunks);
}

} // namespace

// Returns the container bytes, or an empty vector with error set when translation throws;
// std::exception also covers out-of-range lookups from at() and stoi failures.
std::vector<uint8_t> TranslateStage(const SpirvModule& module, const StageDescription& stage, std::string& error)
{
    try {
        Translator translator(module, stage);
        return translator.Run();
    } catch (const std::exception& failure) {
        error = failure.what();
        return {};
    }
}

} // namespace mirzel::dxbc
