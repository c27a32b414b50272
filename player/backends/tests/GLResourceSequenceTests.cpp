/*
 * Tests the GL backend against a fake GL that records each call as a string, and checks the exact
 * calls and arguments issued when resources are created, mapped, uploaded, read, labelled and
 * tracked. Each test drives m_Backend and then inspects m_GL.Calls, filters them by name with Only
 * or Count, or looks up m_Log entries by level and text. Many tests call m_GL.Clear between steps,
 * so that the assertions see only the calls of the step under test. Refusals are checked twice: no
 * GL call may appear, and a log message must.
 */
#include "support/FakeBackendFixture.h"

#include "stream/BackendResourceBuffer.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::Call;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using GLResourceSequenceTest = testing::FakeBackendTest;

using testing::Texture;

// A width or height of 8193 is one past the 8192 limit that FillCaps reports, so each create fails
// before any GL call. GetNativeTexture then also fails, which shows that nothing was registered
// under id 1.
TEST_F(GLResourceSequenceTest, OversizedTexturesAndDepthStencilsAreRefusedWithoutAGLObject)
{
    EXPECT_FALSE(m_Backend->CreateTexture(1, Texture(8193, 16, PixelFormat::RGBA8), nullptr, 0));
    EXPECT_FALSE(m_Backend->CreateTexture(1, Texture(16, 8193, PixelFormat::RGBA8), nullptr, 0));
    EXPECT_FALSE(m_Backend->CreateDepthStencilTexture(2, DepthStencilDesc{ 8193, 16, 1, 0 }));
    EXPECT_THAT(m_GL.Calls, IsEmpty());
    NativeTexture native{};
    EXPECT_FALSE(m_Backend->GetNativeTexture(1, native));
}

// The arguments are vertex type, count, id and dynamic. Types 5 and 7 are unknown, so both calls
// must fail before any GL call is made.
TEST_F(GLResourceSequenceTest, UnknownVertexTypeIsRefusedBeforeAnyBuffer)
{
    EXPECT_FALSE(m_Backend->CreateVertexBuffer(5, 16, 1, false));
    EXPECT_FALSE(m_Backend->CreateVertexBuffer(7, 16, 1, false));
    EXPECT_THAT(m_GL.Calls, IsEmpty());
}

// Type 4 packs two float4s, two float2s and four integer bytes: 16+16+8+8+4 = 52 bytes of stride,
// and 3 vertices need 156 bytes. A non-dynamic buffer gets GL_STATIC_DRAW. The byte attribute goes
// through glVertexAttribIPointer, so shaders read it as integers, not as normalized floats.
TEST_F(GLResourceSequenceTest, VertexArraysFollowTheAttributeTable)
{
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(4, 3, 1, false));
    EXPECT_THAT(
        m_GL.Only({ "glBufferData", "glEnableVertexAttribArray", "glVertexAttribPointer", "glVertexAttribIPointer" }),
        ElementsAre(Call("glBufferData", GL_ARRAY_BUFFER, 156, (const void*)nullptr, GL_STATIC_DRAW),
                    Call("glEnableVertexAttribArray", 0), Call("glEnableVertexAttribArray", 1),
                    Call("glEnableVertexAttribArray", 2), Call("glEnableVertexAttribArray", 3),
                    Call("glEnableVertexAttribArray", 4),
                    Call("glVertexAttribPointer", 0, 4, GL_FLOAT, 0, 52, (const void*)0),
                    Call("glVertexAttribPointer", 1, 4, GL_FLOAT, 0, 52, (const void*)16),
                    Call("glVertexAttribPointer", 2, 2, GL_FLOAT, 0, 52, (const void*)32),
                    Call("glVertexAttribPointer", 3, 2, GL_FLOAT, 0, 52, (const void*)40),
                    Call("glVertexAttribIPointer", 4, 4, GL_UNSIGNED_BYTE, 52, (const void*)48)));
}

// Index type 2 here is 4 bytes wide, so 10 indices map 40 bytes from offset 0. The access value is
// GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT (0x2|0x4|0x20).
// Mapping the unknown vertex buffer 9 returns null, issues no map call and logs at level 4.
TEST_F(GLResourceSequenceTest, MappingUsesWriteInvalidateUnsynchronizedOverTheWholeBuffer)
{
    ASSERT_TRUE(m_Backend->CreateIndexBuffer(2, 10, 1, true));
    m_GL.Clear();
    EXPECT_NE(m_Backend->MapIndexBuffer(1), nullptr);
    m_Backend->UnmapIndexBuffer(1, 10);
    EXPECT_EQ(m_Backend->MapVertexBuffer(9), nullptr);
    EXPECT_THAT(m_GL.Only({ "glMapBufferRange", "glUnmapBuffer" }),
                ElementsAre(Call("glMapBufferRange", GL_ELEMENT_ARRAY_BUFFER, 0, 40, 0x26),
                            Call("glUnmapBuffer", GL_ELEMENT_ARRAY_BUFFER)));
    EXPECT_TRUE(m_Log.Contains(4, "Unable to find vertex buffer to update: 9"));
}

// A 256x1 RGBA8 chain of 9 levels has widths 256 down to 1, with the height held at 1, so its
// sizes are 1024, 512, ..., 4, for 2044 bytes in total. Level n starts after the sum of the
// earlier levels, so level 8 starts at byte 2040.
TEST_F(GLResourceSequenceTest, NonSquareMipChainsAdvanceByEachLevelsSize)
{
    std::vector<uint8_t> texels(256 * 4 * 2, 0);
    const TextureDesc desc = Texture(256, 1, PixelFormat::RGBA8, 9);
    ASSERT_TRUE(m_Backend->CreateTexture(1, desc, texels.data(), uint32_t(texels.size())));
    const auto uploads = m_GL.Only({ "glTexImage2D" });
    ASSERT_EQ(uploads.size(), 9u);
    const auto base = reinterpret_cast<uintptr_t>(texels.data());
    EXPECT_EQ(uploads[1], Call("glTexImage2D", GL_TEXTURE_2D, 1, GL_RGBA8, 128, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                               reinterpret_cast<const void*>(base + 1024)));
    EXPECT_EQ(uploads[8], Call("glTexImage2D", GL_TEXTURE_2D, 8, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                               reinterpret_cast<const void*>(base + 1024 + 512 + 256 + 128 + 64 + 32 + 16 + 8)));
    // The unpack alignment is set to 1 for the tightly packed source rows, and put back to GL's
    // default of 4 afterwards. Exactly these two calls are expected.
    EXPECT_THAT(m_GL.Only({ "glPixelStorei" }), ElementsAre(Call("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
                                                            Call("glPixelStorei", GL_UNPACK_ALIGNMENT, 4)));
}

// Two levels need 1024 + 512 = 1536 bytes, but only 1024 are given. The whole create is refused
// with no GL call and exactly one log message at level 5.
TEST_F(GLResourceSequenceTest, DataShorterThanTheChainIsRefused)
{
    std::vector<uint8_t> texels(256 * 4, 0);
    EXPECT_FALSE(
        m_Backend->CreateTexture(1, Texture(256, 1, PixelFormat::RGBA8, 2), texels.data(), uint32_t(texels.size())));
    EXPECT_THAT(m_GL.Calls, IsEmpty());
    EXPECT_EQ(m_Log.Messages.size(), 1u);
    EXPECT_EQ(m_Log.Messages[0].first, 5u);
}

// BC1 stores 8 bytes per 4x4 block, so level 0 of 32x128 is 8 x 32 blocks, or 2048 bytes, which is
// all the data given. Only level 0 is uploaded, and the last GL_TEXTURE_MAX_LEVEL is 0 so that
// sampling stays off the levels that were never filled.
TEST_F(GLResourceSequenceTest, SmallCompressedTexturesStillGetLevelZero)
{
    std::vector<uint8_t> blocks(2048, 0);
    ASSERT_TRUE(m_Backend->CreateTexture(1, Texture(32, 128, PixelFormat::BC1, 3), blocks.data(), 2048));
    EXPECT_THAT(m_GL.Only({ "glCompressedTexImage2D" }),
                ElementsAre(Call("glCompressedTexImage2D", GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 32, 128,
                                 0, 8 * 32 * 8, (const void*)blocks.data())));
    EXPECT_EQ(m_GL.Only({ "glTexParameteri" }).back(), Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0));
}

// Desktop GL refuses the OES ETC1 enum; ETC2 RGB decodes every ETC1 block
// alike, so ETC1 data goes up under it when the extension is missing.
TEST_F(GLResourceSequenceTest, Etc1GoesUpAsEtc2WithoutTheOesExtension)
{
    std::vector<uint8_t> blocks(8, 0);
    ASSERT_TRUE(m_Backend->CreateTexture(1, Texture(4, 4, PixelFormat::ETC1_RGB8), blocks.data(), 8));
    EXPECT_THAT(m_GL.Only({ "glCompressedTexImage2D" }),
                ElementsAre(Call("glCompressedTexImage2D", GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 0, 8,
                                 (const void*)blocks.data())));
    // The extensions are asked for once.
    ASSERT_TRUE(m_Backend->CreateTexture(2, Texture(4, 4, PixelFormat::ETC1_RGB8), blocks.data(), 8));
    // Two creates make only one GL_NUM_EXTENSIONS query, so the backend must keep the extension
    // answer from the first creation.
    EXPECT_EQ(std::count(m_GL.Calls.begin(), m_GL.Calls.end(), Call("glGetIntegerv", GL_NUM_EXTENSIONS)), 1);
}

// With this flag and null data, the texture must still receive real zero bytes rather than an
// undefined upload.
TEST_F(GLResourceSequenceTest, FlaggedTexturesStartZeroFilled)
{
    TextureDesc desc = Texture(4, 2, PixelFormat::RGB8, 2);
    desc.Flags = 0x80;
    ASSERT_TRUE(m_Backend->CreateTexture(1, desc, nullptr, 0));
    const auto uploads = m_GL.Only({ "glTexImage2D" });
    ASSERT_EQ(uploads.size(), 2u);
    // The recorded call string ends in the data pointer. Ending in ", 0)" would mean that level 0
    // was given a null pointer.
    EXPECT_EQ(uploads[0].find(", 0)"), std::string::npos) << "level 0 must get zeros, not null: " << uploads[0];
}

TEST_F(GLResourceSequenceTest, FormatTable)
{
    struct Case {
        PixelFormat Format;
        GLenum Internal;
        GLenum Pixel;
        GLenum Type;
    };
    const Case cases[] = {
        { PixelFormat::RGBA8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE },
        { PixelFormat::RGBA16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT },
        { PixelFormat::RGBA32F, GL_RGBA32F, GL_RGBA, GL_FLOAT },
        { PixelFormat::R8, GL_R8, GL_RED, GL_UNSIGNED_BYTE },
        { PixelFormat::R16, GL_R16, GL_RED, GL_UNSIGNED_SHORT },
        { PixelFormat::RGB8, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE },
        { PixelFormat::RenderTarget4Byte, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE },
        { PixelFormat::EncodedPNG4Byte, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE },
    };
    // The fake is cleared for each case, so that only that case's single upload is compared. The
    // format value is printed on a failure to show which row broke.
    for (const Case& c : cases) {
        m_GL.Clear();
        ASSERT_TRUE(m_Backend->CreateTexture(1, Texture(2, 2, c.Format), nullptr, 0));
        EXPECT_THAT(m_GL.Only({ "glTexImage2D" }), ElementsAre(Call("glTexImage2D", GL_TEXTURE_2D, 0, c.Internal, 2, 2,
                                                                    0, c.Pixel, c.Type, (const void*)nullptr)))
            << uint32_t(c.Format);
    }
    m_Log.Messages.clear();
    // An unknown format value does not fail the create. It only logs both messages at level 5.
    ASSERT_TRUE(m_Backend->CreateTexture(1, Texture(2, 2, PixelFormat(60)), nullptr, 0));
    EXPECT_TRUE(m_Log.Contains(5, "Unsupported Pixel format!"));
    EXPECT_TRUE(m_Log.Contains(5, "Unknown texture format!"));
}

TEST_F(GLResourceSequenceTest, ASamplerMadeAgainUnderItsIdIsBoundAgain)
{
    ASSERT_TRUE(m_Backend->CreateSampler(1, SamplerDesc{1, 2, 2}));
    m_Backend->BeginCommands();
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSSamplers, 0, {1});
    Execute(stream);
    // Recreating id 1 replaces the GL sampler object that the first Execute bound to the slot.
    ASSERT_TRUE(m_Backend->CreateSampler(1, SamplerDesc{0, 2, 2}));
    m_GL.Clear();
    Execute(stream);
    // GL unbound the deleted object: the new one must be bound.
    EXPECT_EQ(m_GL.Count("glBindSampler"), 1u);
}

// The last argument of Texture here is a sample count of 4.
TEST_F(GLResourceSequenceTest, MultisampledTexturesAreNeitherUpdatedNorReadThroughTheTwoDimensionalTarget)
{
    ASSERT_TRUE(m_Backend->CreateTexture(1, Texture(4, 4, PixelFormat::RGBA8, 1, 4), nullptr, 0));
    m_GL.Clear();
    const TextureRegion region{0, 0, 4, 4};
    const void* data[1] = {nullptr};
    m_Backend->UpdateTexture(1, Texture(4, 4, PixelFormat::RGBA8, 1, 4), &region, data, 1, false);
    std::vector<uint8_t> destination(64);
    EXPECT_FALSE(m_Backend->ReadTexture(1, region, destination.data()));
    // The update and the read are each refused before any GL call, and each logs its own level-5
    // message naming texture 1.
    EXPECT_THAT(m_GL.Calls, IsEmpty());
    EXPECT_TRUE(m_Log.Contains(5, "Cannot update a multisampled texture: 1"));
    EXPECT_TRUE(m_Log.Contains(5, "Cannot read a multisampled texture: 1"));
}

TEST_F(GLResourceSequenceTest, SamplerTranslationsAndInvalidValues)
{
    // The first name after the 13 programs and their 26 shaders.
    constexpr GLuint Sampler = 13 * 3 + 1;
    // The fields are filter, U address and V address. Filter 2 gives trilinear minification and
    // linear magnification, address 0 gives GL_REPEAT and address 1 gives GL_MIRRORED_REPEAT.
    ASSERT_TRUE(m_Backend->CreateSampler(1, SamplerDesc{ 2, 0, 1 }));
    EXPECT_THAT(m_GL.Only({ "glSamplerParameteri" }),
                ElementsAre(Call("glSamplerParameteri", Sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
                            Call("glSamplerParameteri", Sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                            Call("glSamplerParameteri", Sampler, GL_TEXTURE_WRAP_S, GL_REPEAT),
                            Call("glSamplerParameteri", Sampler, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT)));
    m_GL.Clear();
    // Filter 3 is invalid and is logged once for each of the min and mag parameters, falling back
    // to GL_NEAREST. Address 5 is logged once and falls back to GL_CLAMP_TO_EDGE for wrap S.
    // Address 2 is valid and logs nothing.
    ASSERT_TRUE(m_Backend->CreateSampler(2, SamplerDesc{ 3, 5, 2 }));
    EXPECT_EQ(m_Log.Count("Invalid sampling filter!"), 2u);
    EXPECT_EQ(m_Log.Count("Invalid sampling address mode!"), 1u);
    const auto parameters = m_GL.Only({ "glSamplerParameteri" });
    EXPECT_THAT(parameters[0], HasSubstr(std::to_string(GL_NEAREST)));
    EXPECT_THAT(parameters[2], HasSubstr(std::to_string(GL_CLAMP_TO_EDGE)));
}

TEST_F(GLResourceSequenceTest, ReadBackRefusesSubRegionsAndReadsFloatsAsFloats)
{
    ASSERT_TRUE(m_Backend->CreateTexture(1, Texture(4, 4, PixelFormat::RGBA16F), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateTexture(2, Texture(4, 4, PixelFormat::RGBA32F), nullptr, 0));
    // The buffer is sized for 4x4 RGBA32F at 16 bytes a texel, the largest of the reads below.
    std::vector<uint8_t> destination(4 * 4 * 16);
    // A 2x2 region of a 4x4 texture is not the whole image, so the read is refused.
    EXPECT_FALSE(m_Backend->ReadTexture(1, TextureRegion{ 0, 0, 2, 2 }, destination.data()));
    EXPECT_TRUE(m_Log.Contains(5, "Cannot read sub image!"));
    EXPECT_FALSE(m_Backend->ReadTexture(3, TextureRegion{ 0, 0, 4, 4 }, destination.data()));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find texture to read!"));
    m_GL.Clear();
    EXPECT_TRUE(m_Backend->ReadTexture(1, TextureRegion{ 0, 0, 4, 4 }, destination.data()));
    EXPECT_TRUE(m_Backend->ReadTexture(2, TextureRegion{ 0, 0, 4, 4 }, destination.data()));
    const auto reads = m_GL.Only({ "glGetTexImage" });
    ASSERT_EQ(reads.size(), 2u);
    // RGBA16F must be read as GL_HALF_FLOAT and RGBA32F as GL_FLOAT, so both come back in their
    // stored layout without conversion.
    EXPECT_THAT(reads[0], HasSubstr(std::to_string(GL_RGBA) + ", " + std::to_string(GL_HALF_FLOAT)));
    EXPECT_THAT(reads[1], HasSubstr(std::to_string(GL_RGBA) + ", " + std::to_string(GL_FLOAT)));
}

// The 13 programs compile 26 sources. Each source starts with the version line and defines the
// register count it can use.
TEST_F(GLResourceSequenceTest, CapsClampTheTextureSizeAndReportTheRegisters)
{
    m_GL.MaxVertexUniformVectors = 256;
    m_GL.MaxFragmentUniformVectors = 4096;
    m_GL.ShaderSources.clear();
    ASSERT_TRUE(m_Backend->CreateShaders());
    ASSERT_EQ(m_GL.ShaderSources.size(), 26u);
    EXPECT_THAT(m_GL.ShaderSources[0], HasSubstr("#version 330\n#define NOPERSPECTIVE noperspective\n#define "
                                                 "VYX_VS_CB_SIZE 256\n"));
    // The 4096 fragment vectors are clamped down to 2048, while the 256 vertex vectors pass
    // through unchanged.
    EXPECT_THAT(m_GL.ShaderSources[1], HasSubstr("#define VYX_PS_CB_SIZE 2048\n"));
    RendererCaps caps;
    m_GL.MaxTextureSize = 16384;
    m_Backend->FillCaps(caps);
    // The reported size is the smaller of GL's maximum and 8192: 16384 gives 8192 here, and 4096
    // below stays 4096.
    EXPECT_EQ(caps.MaxTextureWidth, 8192u);
    EXPECT_EQ(caps.MaxTextureHeight, 8192u);
    EXPECT_EQ(caps.VertexConstantBufferRegisters, 256u);
    EXPECT_EQ(caps.PixelConstantBufferRegisters, 2048u);
    EXPECT_EQ(caps.ConstantBufferRingLength, 4u);
    EXPECT_EQ(caps.SupportsStencilResolveCopy, 0u);
    EXPECT_EQ(caps.SupportsMultisampling, 1u);
    EXPECT_EQ(caps.ShaderMapping[83], 32u);
    m_GL.MaxTextureSize = 4096;
    m_Backend->FillCaps(caps);
    EXPECT_EQ(caps.MaxTextureWidth, 4096u);
}

TEST_F(GLResourceSequenceTest, RebuildingTheProgramsDeletesTheOldOnesAndMovesPipelinesOver)
{
    // The old program names are taken before the rebuild. Every one of them must be deleted, in
    // any order.
    ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 10));
    std::vector<std::string> oldDeletes;
    for (uint32_t index = 0; index < GLProgramCount; ++index)
        oldDeletes.push_back(Call("glDeleteProgram", m_Backend->ProgramName(index)));
    m_GL.Clear();
    ASSERT_TRUE(m_Backend->CreateShaders());
    EXPECT_THAT(m_GL.Only({"glDeleteProgram"}), ::testing::UnorderedElementsAreArray(oldDeletes));
    m_Backend->BeginCommands();
    testing::RenderingStream stream;
    stream.PipelineState(10);
    m_GL.Clear();
    Execute(stream);
    // Pipeline 10 was created before the rebuild, yet it must now use the new program 0, since
    // ProgramName is read after CreateShaders.
    EXPECT_THAT(m_GL.Only({"glUseProgram"}), ElementsAre(Call("glUseProgram", m_Backend->ProgramName(0))));
}

// txBuffer3 is reported missing, so its location lookup fails in every program built while it is
// absent.
TEST_F(GLResourceSequenceTest, ProgramsAreBuiltInOrderAndMissingSamplersAreNeverAssigned)
{
    m_GL.AbsentUniforms = { "txBuffer3" };
    Build(OpenGLBackendSettings{});
    m_GL.AbsentUniforms.clear();
    m_GL.Calls.clear();
    // Rebuild once more to see the order of the build.
    ASSERT_TRUE(m_Backend->CreateShaders());
    // One link per program, both shaders deleted once linked, and two uniform block bindings per
    // program.
    EXPECT_EQ(m_GL.Count("glLinkProgram"), 13u);
    EXPECT_EQ(m_GL.Count("glDeleteShader"), 26u);
    EXPECT_EQ(m_GL.Count("glUniformBlockBinding"), 26u);
    m_GL.AbsentUniforms = { "txBuffer3" };
    Build(OpenGLBackendSettings{});
    ASSERT_TRUE(m_Backend->CreateTexture(1, Texture(2, 2, PixelFormat::RGBA8), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 10));
    m_Backend->BeginCommands();
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSTextures, 0, { 1, 1, 1, 1, 1 });
    stream.PipelineState(10);
    m_GL.Clear();
    Execute(stream);
    // Five textures fill slots 0 to 4, but the sampler uniform is assigned only for units 0, 1, 2
    // and 4. Unit 3 is skipped because its uniform is absent. The locations are the ones the fake
    // hands out.
    EXPECT_THAT(m_GL.Only({ "glUniform1i" }), ElementsAre(Call("glUniform1i", 10, 0), Call("glUniform1i", 11, 1),
                                                          Call("glUniform1i", 12, 2), Call("glUniform1i", 14, 4)));
}

TEST_F(GLResourceSequenceTest, DebugNames)
{
    ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 1));
    ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 2));
    m_Backend->SetPipelineStateDebugName(1, "first");
    m_Backend->SetPipelineStateDebugName(2, "second");
    const GLuint program = m_Backend->ProgramName(0);
    // Both pipelines use program 0, so both labels land on the same GL program, each with the byte
    // length of its name.
    EXPECT_THAT(m_GL.Only({ "glObjectLabel" }), ElementsAre(Call("glObjectLabel", GL_PROGRAM, program, 5, "first"),
                                                            Call("glObjectLabel", GL_PROGRAM, program, 6, "second")));
    // Id 9 names no buffer or texture, so each setter only logs at level 5.
    m_Backend->SetIndexBufferDebugName(9, "ib");
    m_Backend->SetTextureDebugName(9, "texture");
    EXPECT_TRUE(m_Log.Contains(5, "Cannot find IB to set debug name!"));
    EXPECT_TRUE(m_Log.Contains(5, "Cannot find texture to set debug name!"));
}

// The library's writer records the resource commands, and ExecuteResourceCommands replays them
// into the backend.
TEST_F(GLResourceSequenceTest, ResourceStreamsFromTheLibraryWritersReachTheOperations)
{
    BackendResourceBuffer resources(256, 0, 8);
    resources.CreateVertexBuffer(0, 4, 1, true);
    resources.CreateIndexBuffer(1, 6, 2, false);
    resources.CreateConstantBuffer(1, 3, 128);
    resources.CreateSampler(4, SamplerDesc{ 1, 2, 2 });
    resources.CreateTexture(5, Texture(4, 4, PixelFormat::R8));
    resources.SetTextureName(5, "mask");
    resources.TransitionTexture(5, TextureState(0), TextureState(1));
    resources.DestroyTexture(5);
    const BackendBufferView view = resources.View();
    m_Backend->ExecuteResourceCommands(&view, 1, 0);
    // One vertex, one index and one constant buffer make three buffers. Texture 5 is created,
    // labelled, transitioned and destroyed, and none of it may log.
    EXPECT_EQ(m_GL.Count("glGenBuffers"), 3u);
    EXPECT_EQ(m_GL.Count("glGenSamplers"), 1u);
    EXPECT_EQ(m_GL.Count("glGenTextures"), 1u);
    EXPECT_EQ(m_GL.Count("glDeleteTextures"), 1u);
    EXPECT_EQ(m_GL.Count("glObjectLabel"), 1u);
    EXPECT_THAT(m_Log.Messages, IsEmpty());
}

TEST_F(GLResourceSequenceTest, TracksGpuMemoryPerKind)
{
    OpenGLBackendSettings settings;
    settings.TrackGpuMemory = true;
    Build(settings);
    // A 4x4 RGBA8 texture with 3 levels is 64 + 16 + 4 = 84 bytes, and a 2x2 texture with 4
    // samples is 16 x 4 = 64, giving 148 in all.
    ASSERT_TRUE(m_Backend->CreateTexture(1, Texture(4, 4, PixelFormat::RGBA8, 3), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateTexture(2, Texture(2, 2, PixelFormat::RGBA8, 1, 4), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(3, DepthStencilDesc{ 4, 4, 2, 0 }));
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(3, 2, 4, false));
    const auto& textures = m_Backend->GpuMemory().Of(GpuResourceKind::Textures);
    EXPECT_EQ(textures.Current, 64u + 16u + 4u + 64u);
    m_Backend->DestroyTexture(1);
    // Destroying texture 1 removes its 84 bytes, but the peak stays at 148. Depth-stencils and
    // vertex buffers are counted under their own kinds.
    EXPECT_EQ(textures.Current, 64u);
    EXPECT_EQ(textures.Peak, 148u);
    EXPECT_EQ(m_Backend->GpuMemory().Of(GpuResourceKind::DepthStencils).Current, 128u);
    EXPECT_EQ(m_Backend->GpuMemory().Of(GpuResourceKind::VertexBuffers).Current, 96u);
}

} // namespace
} // namespace mirzel
