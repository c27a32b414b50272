/*
 * Tests how GLLoader resolves GL entry points through a FakeGL resolver, which counts lookups and
 * can hide chosen names, and how OpenGLBackend behaves when the loader lacks a function. In the
 * loader fixture, diagnostics go into a global list that is cleared before each test. A missing
 * required function makes Load fail, and later calls fail without new lookups. A missing optional
 * one gives one message and still loads. A full load is 124 lookups in a fixed order. The backend
 * tests pass a log recorder through the settings and reset the shared logger after the backend's
 * scope closes.
 */
#include "gl/GLLoader.h"

#include "support/FakeBackendFixture.h"
#include "testing/FakeGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::FakeGL;

// Global because the loader is given a captureless function; SetUp clears it so each test starts
// empty.
std::vector<std::string> g_Diagnostics;

void RecordDiagnostic(const char* text)
{
    g_Diagnostics.push_back(text);
}

class GLLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { g_Diagnostics.clear(); }
    FakeGL m_GL;
    // Built anew for each test, so no result remembered by an earlier Load carries over.
    GLLoader m_Loader{ &RecordDiagnostic };
};

TEST_F(GLLoaderTest, MissingRequiredEntryPointFailsEveryCallWithoutNewLookups)
{
    m_GL.Missing = { "glGetUniformBlockIndex" };
    EXPECT_FALSE(m_Loader.Load(m_GL.Resolver()));
    const uint32_t lookups = m_GL.Lookups;
    EXPECT_FALSE(m_Loader.Load(m_GL.Resolver()));
    // A failed load is remembered: the second call fails without asking the resolver for anything.
    EXPECT_EQ(m_GL.Lookups, lookups);
    // Loading stopped at the missing one: the ones before are set, those after are not.
    EXPECT_NE(m_Loader.Functions().glVertexAttribIPointer, nullptr);
    EXPECT_EQ(m_Loader.Functions().glUniformBlockBinding, nullptr);
    EXPECT_EQ(m_Loader.Functions().glObjectLabel, nullptr);
    EXPECT_TRUE(g_Diagnostics.empty());
}

TEST_F(GLLoaderTest, MissingOptionalEntryPointGivesOneMessageAndLoads)
{
    m_GL.Missing = { "glObjectLabel" };
    EXPECT_TRUE(m_Loader.Load(m_GL.Resolver()));
    EXPECT_EQ(g_Diagnostics, std::vector<std::string>{ "Unable to obtain optional GL function: glObjectLabel\n" });
    EXPECT_EQ(m_Loader.Functions().glObjectLabel, nullptr);
    EXPECT_NE(m_Loader.Functions().glPushDebugGroup, nullptr);
}

TEST_F(GLLoaderTest, SecondCallAfterSuccessDoesNotResolveAgain)
{
    EXPECT_TRUE(m_Loader.Load(m_GL.Resolver()));
    const uint32_t lookups = m_GL.Lookups;
    // A full load makes 124 lookups (35 + 85 + 4), the same count the order test checks.
    EXPECT_EQ(lookups, 35u + 85u + 4u);
    EXPECT_TRUE(m_Loader.Load(m_GL.Resolver()));
    EXPECT_EQ(m_GL.Lookups, lookups);
}

TEST_F(GLLoaderTest, RequiredEntryPointsAreResolvedInTheirOrder)
{
    std::vector<std::string> order;
    // Wraps the fake resolver: each requested name is recorded, then the lookup is forwarded with
    // the inner resolver's own user pointer.
    struct Capture {
        std::vector<std::string>* Names;
        GLProcResolver Inner;
    } capture{ &order, m_GL.Resolver() };
    GLProcResolver resolver{ [](void* user, const char* name) {
                                auto* c = static_cast<Capture*>(user);
                                c->Names->push_back(name);
                                return c->Inner.Resolve(c->Inner.User, name);
                            },
                             &capture };
    ASSERT_TRUE(m_Loader.Load(resolver));
    // Indices are positions in the resolver call order: 35 is the first after the first group, 119
    // the last of the next 85, and the optional ones follow from 120.
    ASSERT_EQ(order.size(), 124u);
    EXPECT_EQ(order[35], "glDeleteVertexArrays");
    EXPECT_EQ(order[35 + 84], "glGetActiveUniform");
    EXPECT_EQ(order[120], "glPushDebugGroup");
    EXPECT_EQ(order[122], "glObjectLabel");
    EXPECT_EQ(order[123], "glGetStringi");
}

} // namespace
} // namespace mirzel

#include "gl/OpenGLBackend.h"
#include "gl/platform/WglProcAddress.h"

#include "support/BackendTestSupport.h"

namespace mirzel {
namespace {

TEST(WglProcAddress, SmallValuesAndMinusOneMeanMissing)
{
    // Values 0 to 3 and -1 count as missing; 4, 0x1000 and -2 do not.
    for (intptr_t value : { 0, 1, 2, 3, -1 })
        EXPECT_TRUE(IsMissingWglProcAddress(value)) << value;
    for (intptr_t value : { 4, 0x1000, -2 })
        EXPECT_FALSE(IsMissingWglProcAddress(value)) << value;
}

TEST(OpenGLBackendLoading, WithoutObjectLabelNamesAreSkippedWithAMessage)
{
    testing::LibraryAllocatorScope library;
    testing::FakeGL gl;
    gl.Missing = { "glObjectLabel" };
    GLLoader loader([](const char*) {});
    testing::BackendLogRecorder log;
    OpenGLBackendSettings settings;
    settings.LogHandler = &log;
    {
        OpenGLBackend backend(settings, gl.Resolver(), loader);
        ASSERT_TRUE(backend.CreateShaders());
        ASSERT_TRUE(backend.CreateSampler(1, SamplerDesc{ 0, 0, 0 }));
        backend.SetSamplerDebugName(1, "linear");
        EXPECT_EQ(gl.Count("glObjectLabel"), 0u);
        EXPECT_TRUE(log.Contains(4, "Cannot set debug name \"linear\"!"));
    }
    // Clears the shared logger's target so no later test writes into this local recorder.
    StandardBackendLogger::Instance().SetTarget(nullptr);
}

TEST(OpenGLBackendLoading, MissingRequiredEntryPointLeavesAnInertBackend)
{
    testing::LibraryAllocatorScope library;
    testing::FakeGL gl;
    gl.Missing = { "glBindBufferBase" };
    GLLoader loader([](const char*) {});
    testing::BackendLogRecorder log;
    OpenGLBackendSettings settings;
    settings.LogHandler = &log;
    {
        OpenGLBackend backend(settings, gl.Resolver(), loader);
        EXPECT_TRUE(log.Contains(5, "OpenGL Function were not initialized properly"));
        EXPECT_FALSE(backend.CreateShaders());
        // After the failed load, every call made here is a no-op: none of them, including wrapping
        // a render target and beginning commands, reaches the fake GL.
        EXPECT_FALSE(backend.CreateVertexBuffer(0, 4, 1, false));
        backend.WrapUserRenderTarget(reinterpret_cast<void*>(uintptr_t(5)), testing::Texture(4, 4, PixelFormat::RGBA8),
                                     1, reinterpret_cast<void*>(uintptr_t(6)), nullptr, 2);
        backend.BeginCommands();
        EXPECT_TRUE(gl.Calls.empty());
    }
    StandardBackendLogger::Instance().SetTarget(nullptr);
}

} // namespace
} // namespace mirzel
