#pragma once
// Translates one optimised, inlined SPIR-V stage into a shader bytecode
// container with the interface (signatures, registers) the description fixes.
#include "d3d11/dxbc/DxbcContainer.h"
#include "d3d11/shaderbuild/SpirvModule.h"

#include <string>
#include <vector>

namespace mirzel::dxbc {

struct InterfaceElement {
    // The GLSL variable ("vColor", "gl_Position", "gl_FragCoord", ...).
    std::string Variable;
    std::string Semantic;
    uint32_t SemanticIndex = 0;
    ComponentType Type = ComponentType::Float;
    uint32_t Components = 4;
};

struct StageDescription {
    ShaderKind Kind = ShaderKind::Pixel;
    uint32_t Major = 4;
    // Register order; outputs of vertex stages start with "gl_Position".
    std::vector<InterfaceElement> Inputs;
    std::vector<InterfaceElement> Outputs;
    // Constant buffer b0: block name, array name, vectors.
    std::string BufferName;
    std::string BufferVariable;
    uint32_t BufferVectors = 0;
    VariableType BufferType = VariableType::Float;
    // Stencil stages write no colour: their colour stores are dropped.
    bool DiscardOnly = false;
};

// The container, or empty with the reason in error.
std::vector<uint8_t> TranslateStage(const SpirvModule& module, const StageDescription& stage, std::string& error);

} // namespace mirzel::dxbc
