// Build tool: translates the nineteen Direct3D 11 stages, given as SPIR-V
// (glslang of the shared GLSL, then inlined and optimised), into bytecode and
// writes them as a C++ table in the order of ShaderTable.
//   dx11_shader_build <output.cpp> <19 .spv files in table order>
#include "d3d11/shaderbuild/SpirvTranslator.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace mirzel::dxbc;

namespace {

using C = ComponentType;

const std::vector<InterfaceElement> StandardVertexInputs = {
    {"inPosition", "POSITION", 0, C::Float, 3}, {"inBytes", "TEXCOORD", 0, C::Uint, 4},
    {"inAdditional", "TEXCOORD", 1, C::Float, 4}};
const std::vector<InterfaceElement> GlyphVertexInputs = {
    {"inPosition", "POSITION", 0, C::Float, 3}, {"inBytes", "TEXCOORD", 0, C::Uint, 4},
    {"inColor", "TEXCOORD", 1, C::Float, 4}, {"inAdditional", "TEXCOORD", 2, C::Float, 4}};
const std::vector<InterfaceElement> PathVertexInputs = {{"inPosition", "POSITION", 0, C::Float, 4},
                                                        {"inBytes", "VS_SEMANTIC_INSTANCED", 0, C::Uint, 4}};
const std::vector<InterfaceElement> AtlasVertexInputs = {
    {"inPoints01", "POSITION", 0, C::Float, 4}, {"inPoints23", "TEXCOORD", 0, C::Float, 4},
    {"inFan", "TEXCOORD", 1, C::Float, 2}, {"inResolve", "TEXCOORD", 2, C::Float, 2},
    {"inBytes", "TEXCOORD", 3, C::Uint, 4}};

// The interstage values; the first is the position under its stage's name.
std::vector<InterfaceElement> Standard(const char* position, bool paint)
{
    std::vector<InterfaceElement> elements = {{position, "SV_Position", 0, C::Float, 4},
                                              {"vColor", "TEXCOORD", 0, C::Float, 4},
                                              {"vAdditional", "TEXCOORD", 1, C::Float, 4},
                                              {"vScreen", "TEXCOORD", 2, C::Float, 3},
                                              {"vBytes", "TEXCOORD", 3, C::Uint, 4},
                                              {"vAdditionalFlat", "TEXCOORD", 4, C::Float, 4}};
    if (paint) {
        elements.push_back({"vPaint", "TEXCOORD", 5, C::Float, 2});
        elements.push_back({"vMask", "TEXCOORD", 6, C::Float, 2});
    }
    return elements;
}
std::vector<InterfaceElement> Path(const char* position)
{
    return {{position, "SV_Position", 0, C::Float, 4}, {"vCurve", "TEXCOORD", 0, C::Float, 2},
            {"vBytes", "TEXCOORD", 3, C::Uint, 4}};
}
std::vector<InterfaceElement> ClearQuad(const char* position)
{
    return {{position, "SV_Position", 0, C::Float, 4}, {"vColor", "TEXCOORD", 0, C::Float, 4}};
}
const std::vector<InterfaceElement> PositionOnly = {{"gl_FragCoord", "SV_Position", 0, C::Float, 4}};
const std::vector<InterfaceElement> Target = {{"outColor", "SV_Target", 0, C::Float, 4}};

StageDescription Vertex(std::vector<InterfaceElement> inputs, std::vector<InterfaceElement> outputs, bool buffer)
{
    StageDescription stage;
    stage.Kind = ShaderKind::Vertex;
    stage.Inputs = std::move(inputs);
    stage.Outputs = std::move(outputs);
    if (buffer) {
        stage.BufferName = "DataVS";
        stage.BufferVariable = "Data_VS";
        stage.BufferVectors = 512;
    }
    return stage;
}

StageDescription Pixel(std::vector<InterfaceElement> inputs, bool color = true, bool discardOnly = false)
{
    StageDescription stage;
    stage.Inputs = std::move(inputs);
    if (color)
        stage.Outputs = Target;
    stage.DiscardOnly = discardOnly;
    stage.BufferName = "DataPS";
    stage.BufferVariable = "Data_PS";
    stage.BufferVectors = 2048;
    return stage;
}

// Glyph SDF generation writes a second target (zero) besides depth.
StageDescription GlyphPixel()
{
    StageDescription stage = Pixel(Standard("gl_FragCoord", false));
    stage.Outputs.push_back({"outSecond", "SV_Target", 1, C::Float, 4});
    return stage;
}

std::vector<StageDescription> Stages()
{
    StageDescription resolve;
    resolve.Kind = ShaderKind::Compute;
    resolve.Major = 5;
    resolve.BufferName = "ResolveInfo";
    resolve.BufferVariable = "CS_Data";
    resolve.BufferVectors = 1;
    resolve.BufferType = VariableType::Uint;
    return {
        Vertex(StandardVertexInputs, Standard("gl_Position", false), true),   // VyxStandardVS
        Vertex(StandardVertexInputs, ClearQuad("gl_Position"), false),        // VyxClearQuadVS
        Vertex(PathVertexInputs, Path("gl_Position"), true),                  // VyxPathVS
        Vertex(StandardVertexInputs, Standard("gl_Position", true), true),    // VyxMirzelShaderVS
        Vertex(GlyphVertexInputs, Standard("gl_Position", false), true),      // GenerateSDFVS
        Vertex(AtlasVertexInputs, {{"gl_Position", "SV_Position", 0, C::Float, 4}}, true), // AtlasFillPathVS
        Pixel(Standard("gl_FragCoord", false)),                                // VyxStandardPS
        Pixel(ClearQuad("gl_FragCoord")),                                      // VyxClearQuadPS
        Pixel(Standard("gl_FragCoord", false)),                                // VyxStandardRarePS
        Pixel(Standard("gl_FragCoord", false), false, true),                   // VyxStencilPS
        Pixel(Path("gl_FragCoord")),                                           // VyxPathPS
        Pixel(Path("gl_FragCoord"), false, true),                              // VyxStencilPathPS
        Pixel(Standard("gl_FragCoord", true)),                                 // VyxMirzelShaderPS
        Pixel(Standard("gl_FragCoord", false), false, true),                   // VyxStencilRarePS
        Pixel(Standard("gl_FragCoord", false)),                                // VyxColorMixingPS
        GlyphPixel(),                                                          // VyxGenerateSDFPS
        Pixel(PositionOnly),                                                   // VyxClipMaskPS
        Pixel(PositionOnly),                                                   // NullPS
        resolve,                                                               // ResolveCS
    };
}

bool ReadWords(const char* path, std::vector<uint32_t>& words)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() % 4)
        return false;
    words.resize(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(uint8_t(bytes[4 * i])) | uint32_t(uint8_t(bytes[4 * i + 1])) << 8 |
                   uint32_t(uint8_t(bytes[4 * i + 2])) << 16 | uint32_t(uint8_t(bytes[4 * i + 3])) << 24;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<StageDescription> stages = Stages();
    if (argc != int(stages.size()) + 2) {
        std::fprintf(stderr, "usage: %s <output.cpp> <%zu .spv files>\n", argv[0], stages.size());
        return 2;
    }
    std::ostringstream text;
    text << "// Generated by dx11_shader_build from the shared GLSL; do not edit.\n"
            "#include \"d3d11/Dx11ShaderSet.h\"\n\nnamespace mirzel::dx11 {\n\nnamespace {\n\n";
    std::vector<size_t> sizes;
    for (size_t i = 0; i < stages.size(); ++i) {
        std::vector<uint32_t> words;
        if (!ReadWords(argv[i + 2], words)) {
            std::fprintf(stderr, "%s: unreadable\n", argv[i + 2]);
            return 1;
        }
        SpirvModule module;
        std::string error;
        std::vector<uint8_t> blob;
        if (ParseSpirv(words, module, error))
            blob = TranslateStage(module, stages[i], error);
        if (blob.empty()) {
            std::fprintf(stderr, "%s: %s\n", argv[i + 2], error.c_str());
            return 1;
        }
        text << "alignas(4) const unsigned char Blob" << i << "[] = {";
        for (size_t b = 0; b < blob.size(); ++b)
            text << (b % 24 ? "" : "\n   ") << ' ' << unsigned(blob[b]) << ',';
        text << "\n};\n";
        sizes.push_back(blob.size());
    }
    text << "\n} // namespace\n\nconst ShaderBlobSet& BuiltInShaderBlobs()\n{\n    static const ShaderBlobSet set = {{\n";
    for (size_t i = 0; i < stages.size(); ++i)
        text << "        {Blob" << i << ", " << sizes[i] << "},\n";
    text << "    }};\n    return set;\n}\n\n} // namespace mirzel::dx11\n";
    std::ofstream output(argv[1], std::ios::binary);
    output << text.str();
    return output ? 0 : 1;
}
