// The built-in Direct3D 11 shader set: containers and checksums (read back by
// Debian's bytecode reader on Linux), the interface each shader declares, and
// the stencil resolve's CPU reference.
#include "d3d11/Dx11ShaderSet.h"
#include "d3d11/dxbc/DxbcChecksum.h"
#include "d3d11/dxbc/DxbcContainer.h"
#include "shading/StencilResolve.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mirzel::dx11 {
namespace {

// Reads a 32-bit word in host byte order through memcpy, so unaligned offsets are fine.
uint32_t Word(const uint8_t* bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes + at, 4);
    return value;
}

// Reads a built-in shader container in place: Bytes points into the blob and is not owned.
struct ContainerView {
    const uint8_t* Bytes = nullptr;
    size_t Size = 0;

    // The chunk's payload offset, or 0.
    size_t Find(uint32_t tag) const
    {
        // The header holds the chunk count at offset 28 and a table of 4-byte chunk offsets from
        // 32. Each chunk starts with its tag and size, so the payload starts 8 bytes in, and 0 can
        // never be a payload offset.
        const uint32_t count = Word(Bytes, 28);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = Word(Bytes, 32 + 4 * i);
            if (Word(Bytes, at) == tag)
                return at + 8;
        }
        return 0;
    }

    struct Element {
        std::string Semantic;
        uint32_t Index, Value, Type, Register, Mask;
        bool operator==(const Element&) const = default;
    };
    // Returns no elements when the chunk is absent.
    std::vector<Element> Signature(uint32_t tag) const
    {
        std::vector<Element> elements;
        const size_t chunk = Find(tag);
        if (!chunk)
            return elements;
        const uint32_t count = Word(Bytes, chunk);
        for (uint32_t i = 0; i < count; ++i) {
            // Elements are 24 bytes each after an 8-byte count header. The name offset is relative
            // to the chunk payload, and only the lowest byte of the last word is kept as the mask.
            const size_t at = chunk + 8 + 24 * i;
            elements.push_back({reinterpret_cast<const char*>(Bytes + chunk + Word(Bytes, at)), Word(Bytes, at + 4),
                                Word(Bytes, at + 8), Word(Bytes, at + 12), Word(Bytes, at + 16),
                                Word(Bytes, at + 20) & 0xff});
        }
        return elements;
    }
};

ContainerView View(uint32_t shader)
{
    const ShaderBlob& blob = BuiltInShaderBlobs().Blobs[shader];
    return {static_cast<const uint8_t*>(blob.Data), blob.Size};
}

// Finds a shader by name. An unknown name records a failure and falls back to shader 0 so the test
// can go on.
uint32_t Index(const char* name)
{
    for (uint32_t i = 0; i < ShaderCount; ++i)
        if (std::strcmp(ShaderTable[i].Name, name) == 0)
            return i;
    ADD_FAILURE() << name;
    return 0;
}

TEST(Dx11ShaderBytecodeTest, EveryShaderIsAContainerWithItsChecksumAndModel)
{
    for (uint32_t i = 0; i < ShaderCount; ++i) {
        SCOPED_TRACE(ShaderTable[i].Name);
        const ContainerView view = View(i);
        ASSERT_NE(view.Bytes, nullptr);
        ASSERT_GT(view.Size, 32u);
        EXPECT_EQ(Word(view.Bytes, 0), dxbc::FourCC('D', 'X', 'B', 'C'));
        // The total size is stored at offset 24, and the four checksum words at offsets 4 to 19.
        EXPECT_EQ(Word(view.Bytes, 24), view.Size);
        std::array<uint32_t, 4> checksum{};
        ASSERT_TRUE(dxbc::ComputeChecksum(view.Bytes, view.Size, checksum));
        for (size_t w = 0; w < 4; ++w)
            EXPECT_EQ(checksum[w], Word(view.Bytes, 4 + 4 * w));
        // Program version: kind in the high half, model 4.0 or 5.0.
        const bool compute = ShaderTable[i].Stage == ShaderStage::Compute;
        const size_t program = view.Find(compute ? dxbc::FourCC('S', 'H', 'E', 'X') : dxbc::FourCC('S', 'H', 'D', 'R'));
        ASSERT_NE(program, 0u);
        // Vertex is 1, compute 5 and pixel 0. For example, a vertex shader at model 4.0 gives 1 <<
        // 16 | 0x40 = 0x10040.
        const uint32_t kind = ShaderTable[i].Stage == ShaderStage::Vertex ? 1 : compute ? 5 : 0;
        EXPECT_EQ(Word(view.Bytes, program), kind << 16 | (compute ? 0x50u : 0x40u));
        EXPECT_NE(view.Find(dxbc::FourCC('R', 'D', 'E', 'F')), 0u);
    }
    std::array<uint32_t, 4> ignored{};
    // 19 bytes is shorter than the header, so no checksum can be computed.
    EXPECT_FALSE(dxbc::ComputeChecksum(View(0).Bytes, 19, ignored));
}

TEST(Dx11ShaderBytecodeTest, InputSignaturesMatchTheLayoutsCreatedAgainstThem)
{
    using E = ContainerView::Element;
    // F and U are the component-type values compared against each element's Type. Masks of 7, 15
    // and 3 cover three, four and two components.
    const uint32_t F = 3, U = 1;
    const struct {
        const char* Shader;
        std::vector<E> Inputs;
    } rows[] = {
        {"VyxStandardVS", {{"POSITION", 0, 0, F, 0, 7}, {"TEXCOORD", 0, 0, U, 1, 15}, {"TEXCOORD", 1, 0, F, 2, 15}}},
        {"VyxPathVS", {{"POSITION", 0, 0, F, 0, 15}, {"VS_SEMANTIC_INSTANCED", 0, 0, U, 1, 15}}},
        {"GenerateSDFVS",
         {{"POSITION", 0, 0, F, 0, 7}, {"TEXCOORD", 0, 0, U, 1, 15}, {"TEXCOORD", 1, 0, F, 2, 15},
          {"TEXCOORD", 2, 0, F, 3, 15}}},
        {"AtlasFillPathVS",
         {{"POSITION", 0, 0, F, 0, 15}, {"TEXCOORD", 0, 0, F, 1, 15}, {"TEXCOORD", 1, 0, F, 2, 3},
          {"TEXCOORD", 2, 0, F, 3, 3}, {"TEXCOORD", 3, 0, U, 4, 15}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Shader);
        EXPECT_EQ(View(Index(row.Shader)).Signature(dxbc::FourCC('I', 'S', 'G', 'N')), row.Inputs);
    }
    // The clear quad and paint vertex stages take the standard layout too.
    const auto standard = View(Index("VyxStandardVS")).Signature(dxbc::FourCC('I', 'S', 'G', 'N'));
    EXPECT_EQ(View(Index("VyxClearQuadVS")).Signature(dxbc::FourCC('I', 'S', 'G', 'N')), standard);
    EXPECT_EQ(View(Index("VyxMirzelShaderVS")).Signature(dxbc::FourCC('I', 'S', 'G', 'N')), standard);
}

TEST(Dx11ShaderBytecodeTest, PixelStagesReadWhatTheirVertexStagesWriteInOrder)
{
    const uint32_t isgn = dxbc::FourCC('I', 'S', 'G', 'N'), osgn = dxbc::FourCC('O', 'S', 'G', 'N');
    const struct {
        const char* Vertex;
        const char* Pixel;
        size_t Elements; // the pixel stage's inputs: a prefix of the vertex outputs
    } pairs[] = {
        {"VyxStandardVS", "VyxStandardPS", 6},     {"VyxStandardVS", "VyxStencilPS", 6},
        {"VyxStandardVS", "VyxStandardRarePS", 6}, {"VyxStandardVS", "VyxStencilRarePS", 6},
        {"VyxStandardVS", "VyxColorMixingPS", 6},  {"VyxStandardVS", "VyxClipMaskPS", 1},
        {"VyxPathVS", "VyxStencilPathPS", 3},      {"VyxPathVS", "VyxPathPS", 3},
        {"VyxPathVS", "VyxClipMaskPS", 1},         {"VyxClearQuadVS", "VyxClearQuadPS", 2},
        {"VyxMirzelShaderVS", "VyxMirzelShaderPS", 8}, {"GenerateSDFVS", "VyxGenerateSDFPS", 6},
        {"AtlasFillPathVS", "NullPS", 1},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.Vertex) + " / " + pair.Pixel);
        auto outputs = View(Index(pair.Vertex)).Signature(osgn);
        const auto inputs = View(Index(pair.Pixel)).Signature(isgn);
        ASSERT_EQ(inputs.size(), pair.Elements);
        ASSERT_GE(outputs.size(), inputs.size());
        // Outputs past the pixel stage's inputs are dropped, so only the prefix must match in
        // order.
        outputs.resize(inputs.size());
        EXPECT_EQ(outputs, inputs);
        EXPECT_EQ(inputs[0].Semantic, "SV_Position");
        // The first input is always SV_Position, with system value 1.
        EXPECT_EQ(inputs[0].Value, 1u);
    }
    // The glyph SDF stage writes depth; stencil stages write no colour.
    const auto glyph = View(Index("VyxGenerateSDFPS")).Signature(osgn);
    ASSERT_EQ(glyph.size(), 3u);
    EXPECT_EQ(glyph[2].Semantic, "SV_Depth");
    for (const char* stencil : {"VyxStencilPS", "VyxStencilPathPS", "VyxStencilRarePS"})
        EXPECT_TRUE(View(Index(stencil)).Signature(osgn).empty()) << stencil;
    EXPECT_EQ(View(Index("VyxStandardPS")).Signature(osgn)[0].Semantic, "SV_Target");
}

#ifndef _WIN32
} // namespace
} // namespace mirzel::dx11
#include <sys/wait.h>
#include <unistd.h>
namespace mirzel::dx11 {
namespace {

int RunCommand(const std::string& command)
{
    // std::system returns -1 when no shell could run, and otherwise WEXITSTATUS gives the
    // command's exit code; its output is discarded.
    const int status = std::system((command + " > /dev/null 2>&1").c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

// Debian's reader parses each container (checksum included) into SPIR-V,
// which must itself validate.
TEST(Dx11ShaderBytecodeTest, DebiansReaderAcceptsEveryShaderAndRefusesABadChecksum)
{
    // The shell's command -v exits non-zero when the tool is not found.
    if (RunCommand("command -v vkd3d-compiler") != 0)
        GTEST_SKIP() << "vkd3d-compiler is not installed (scripts/setup.sh)";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("dx11-shaders-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (uint32_t i = 0; i < ShaderCount; ++i) {
        SCOPED_TRACE(ShaderTable[i].Name);
        const ContainerView view = View(i);
        const std::filesystem::path blob = folder / (std::string(ShaderTable[i].Name) + ".dxbc");
        const std::filesystem::path spirv = folder / (std::string(ShaderTable[i].Name) + ".spv");
        std::ofstream(blob, std::ios::binary).write(reinterpret_cast<const char*>(view.Bytes), long(view.Size));
        // Paths are single-quoted for the shell. Each container must convert, and the SPIR-V it
        // produces must then validate.
        EXPECT_EQ(RunCommand("vkd3d-compiler -o '" + spirv.string() + "' '" + blob.string() + "'"), 0);
        EXPECT_EQ(RunCommand("spirv-val '" + spirv.string() + "'"), 0);
    }
    std::vector<uint8_t> broken(View(0).Bytes, View(0).Bytes + View(0).Size);
    // Flipping one bit in the last byte leaves the stored checksum no longer matching the
    // contents, so the reader must refuse it.
    broken.back() ^= 1;
    const std::filesystem::path blob = folder / "broken.dxbc";
    std::ofstream(blob, std::ios::binary).write(reinterpret_cast<const char*>(broken.data()), long(broken.size()));
    EXPECT_NE(RunCommand("vkd3d-compiler -o '" + (folder / "broken.spv").string() + "' '" + blob.string() + "'"), 0);
    std::filesystem::remove_all(folder);
}
#endif

TEST(StencilResolveTest, FractionOfSamplesNotOneLandsInTheRegionOnly)
{
    // Every texel holds samples 1, 0, 1 and 2, so two of four differ from 1, giving 0.5.
    constexpr uint32_t W = 20, H = 18, Samples = 4;
    std::vector<uint8_t> stencil(W * H * Samples, 1);
    for (uint32_t texel = 0; texel < W * H; ++texel) {
        stencil[texel * Samples + 1] = 0; // two of four samples differ from 1
        stencil[texel * Samples + 3] = 2;
    }
    stencil[(0 * W + 3) * Samples + 0] = 7; // three of four here
    std::vector<float> out(W * H * 4, -1.0f);
    // The region starts at x = 3, y = 0 and spans 16 × 16, covering x 3 to 18 and y 0 to 15.
    shading::ResolveStencilCoverage(stencil.data(), W, H, Samples, {3, 0, 16, 16}, out.data());
    auto at = [&](uint32_t x, uint32_t y) { return out[(y * W + x) * 4]; };
    EXPECT_EQ(at(4, 5), 0.5f);
    EXPECT_EQ(at(18, 15), 0.5f);
    EXPECT_EQ(at(3, 0), 0.75f);
    // The fraction is written to the fourth channel as well.
    EXPECT_EQ(out[(0 * W + 3) * 4 + 3], 0.75f);
    EXPECT_EQ(at(2, 0), -1.0f);  // left of the region
    // Texels outside the region keep their -1.
    EXPECT_EQ(at(4, 16), -1.0f); // below it
}

} // namespace
} // namespace mirzel::dx11
