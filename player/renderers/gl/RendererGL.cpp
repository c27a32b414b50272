/*
 * Presents view textures in an OpenGL window through a GLWindowContext. Initialize creates the
 * context, loads GL entry points through the context's resolver, builds a program from the
 * embedded shaders and uploads a triangle that covers the window. Each frame binds framebuffer 0,
 * may clear it, and DrawTexture blends a view onto it with premultiplied alpha, setting the
 * shader's gamma and sRGB uniforms. All GL calls go through the process-wide loader's function
 * table, so they must run where the context is current. Textures can also serve as render targets
 * through their framebuffers, be copied or read back as RGBA bytes, and be drawn over a caller's
 * triangle via CreateQuadGeometry and DrawQuad.
 */
#include "renderers/gl/RendererGL.h"

#include "gl/GLLoader.h"
#include "gl/GLTextureFormats.h"
#include "logging/Log.h"
#include "renderers/gl/TexturesGL.h"

#include <cstddef>
#include <string>

namespace openglb {

namespace {
// Passes clip-space positions through unchanged. The attribute locations 0 and 1 match
// SetTriangleAttributes.
const char* const VertexShaderText = R"(#version 330 core
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec2 vertexUV;
out vec2 UV;
void main()
{
    gl_Position = vec4(vertexPosition, 1);
    UV = vertexUV;
}
)";

// The window shows what the Direct3D 11 window renderer shows: a view
// texture of linear colours in sRGB storage (sampled back to linear) goes
// out raised to 1 / gamma, and on a scRGB window, whose float back buffer
// the system takes as linear light, the 8-bit window gets the sRGB encoding
// that the system would apply.
const char* const FragmentShaderText = R"(#version 330 core
in vec2 UV;
out vec4 color;
uniform sampler2D textureSampler;
uniform float inverseGamma;
uniform int encodeSrgb;
vec3 EncodeSrgb(vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main()
{
    color = texture(textureSampler, UV);
    if (inverseGamma != 1.0)
        color = pow(color, vec4(inverseGamma));
    if (encodeSrgb != 0 && color.a > 0.0)
        color.rgb = EncodeSrgb(color.rgb / color.a) * color.a;
}
)";

// RGBA 8-bit sRGB: the Direct3D 11 renderer draws it with its gamma shader.
constexpr uint32_t SrgbFormat = 52;
constexpr uint32_t ScRgbBackBuffer = 1;

// When set, BuildProgram compiles this text in place of the built-in fragment shader.
const char* FragmentShaderForTesting = nullptr;

// One triangle covering the window: {position, uv} × 3. The uv of the
// window's top edge is 0 because view textures are rendered top row first.
struct WindowVertex {
    float Position[3];
    float UV[2];
};
constexpr WindowVertex WindowTriangle[3] = {
    {{-1.0f, 1.0f, 0.0f}, {0.0f, 0.0f}},
    {{3.0f, 1.0f, 0.0f}, {2.0f, 0.0f}},
    {{-1.0f, -3.0f, 0.0f}, {0.0f, 2.0f}},
};
// Three vertices of 20 bytes each. This is also the byte count CreateQuadGeometry expects.
static_assert(sizeof(WindowTriangle) == 60);
static_assert(offsetof(WindowVertex, UV) == 12);

// Both vertex arrays share this layout: position at location 0 and uv at location 1, with a
// 20-byte stride.
void SetTriangleAttributes(const mirzel::GLFunctions& gl)
{
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    gl.glEnableVertexAttribArray(1);
    // The uv attribute starts 12 bytes in, after the three position floats.
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(uintptr_t{12}));
}

// On failure, logs the shader's info log and returns false.
bool CompileShader(const mirzel::GLFunctions& gl, GLuint shader, const char* text)
{
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint status = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // Allocates at least one byte, so the log buffer is valid even when the driver reports a
    // length of zero.
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    LogError(log.c_str());
    return false;
}
} // namespace

// Uses the process loader's table and skips deletion when the entry points were never loaded.
// Framebuffer is deleted only if one was created.
ITextureGL::~ITextureGL()
{
    const mirzel::GLFunctions& gl = mirzel::ProcessGLLoader().Functions();
    if (gl.glDeleteTextures)
        gl.glDeleteTextures(1, &Texture);
    if (Framebuffer != NoFramebuffer && gl.glDeleteFramebuffers)
        gl.glDeleteFramebuffers(1, &Framebuffer);
}

IDepthStencilGL::~IDepthStencilGL()
{
    const mirzel::GLFunctions& gl = mirzel::ProcessGLLoader().Functions();
    if (gl.glDeleteTextures)
        gl.glDeleteTextures(1, &Texture);
}

// This must be called before Initialize, because only BuildProgram reads the stored text.
void RendererGL::SetFragmentShaderForTesting(const char* text)
{
    FragmentShaderForTesting = text;
}

// The default constructor uses the platform's WGL or SDL context.
RendererGL::RendererGL()
    : RendererGL(CreatePlatformGLWindowContext())
{
}

RendererGL::RendererGL(std::unique_ptr<GLWindowContext> context)
    : m_Context(std::move(context))
{
}

RendererGL::~RendererGL() = default;

const mirzel::GLFunctions& RendererGL::GL() const
{
    return mirzel::ProcessGLLoader().Functions();
}

// The order matters: Create makes the context current, the function table is loaded through its
// resolver, and only then can GL calls run. Failures after Create destroy the context.
bool RendererGL::Initialize(const RendererInitParams& params)
{
    m_Params = params;
    m_VSync = params.VSync;
    if (!m_Context || !m_Context->Create(params.Window, params.Width, params.Height))
        return false;
    if (!mirzel::LoadOpenGLFunctions(m_Context->Resolver())) {
        m_Context->Destroy();
        return false;
    }
    const mirzel::GLFunctions& gl = GL();
    gl.glViewport(0, 0, static_cast<GLsizei>(params.Width), static_cast<GLsizei>(params.Height));
    // Records whether the platform accepted the swap interval.
    m_SwapIntervalSet = m_Context->SetSwapInterval(params.VSync ? 1 : 0);
    BuildProgram();
    if (!m_Program) {
        // A window that cannot draw its views is no window renderer: the
        // player stops instead of showing what the driver makes of it.
        m_Context->Destroy();
        return false;
    }
    // Uniform locations are looked up once, after a successful link. A uniform the shader does not
    // use gives -1, and setting that later is ignored by GL.
    m_SamplerLocation = gl.glGetUniformLocation(m_Program, "textureSampler");
    m_InverseGammaLocation = gl.glGetUniformLocation(m_Program, "inverseGamma");
    m_EncodeSrgbLocation = gl.glGetUniformLocation(m_Program, "encodeSrgb");
    CreateWindowTriangle();
    m_Initialized = true;
    return true;
}

// Sets m_Program to the linked program, or to 0 when either compile or the link fails.
void RendererGL::BuildProgram()
{
    const mirzel::GLFunctions& gl = GL();
    const GLuint vertex = gl.glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = gl.glCreateShader(GL_FRAGMENT_SHADER);
    const char* fragmentText = FragmentShaderForTesting ? FragmentShaderForTesting : FragmentShaderText;
    // Both are compiled, so that each logs its own errors.
    const bool vertexCompiled = CompileShader(gl, vertex, VertexShaderText);
    const bool fragmentCompiled = CompileShader(gl, fragment, fragmentText);
    const bool compiled = vertexCompiled && fragmentCompiled;
    // The program is linked even after a failed compile, so any link errors are logged as well.
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        GLint length = 0;
        gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
        gl.glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
        LogError(log.c_str());
    }
    // The attached shaders are only flagged for deletion here; GL frees them along with the
    // program.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    if (compiled && linked == GL_TRUE) {
        m_Program = program;
    } else {
        gl.glDeleteProgram(program);
        m_Program = 0;
    }
}

// The vertex array records the buffer binding and the attributes, so the buffer can be unbound
// after the vertex array is unbound.
void RendererGL::CreateWindowTriangle()
{
    const mirzel::GLFunctions& gl = GL();
    gl.glGenVertexArrays(1, &m_TriangleVertexArray);
    gl.glBindVertexArray(m_TriangleVertexArray);
    gl.glGenBuffers(1, &m_TriangleBuffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_TriangleBuffer);
    gl.glBufferData(GL_ARRAY_BUFFER, sizeof(WindowTriangle), WindowTriangle, GL_STATIC_DRAW);
    SetTriangleAttributes(gl);
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Runs only after a successful Initialize, which guarantees a context exists.
void RendererGL::Uninitialize()
{
    if (!m_Initialized)
        return;
    // The context is made current first, because deleting GL objects requires a current context on
    // the calling thread.
    m_Context->MakeCurrent(true);
    const mirzel::GLFunctions& gl = GL();
    gl.glDeleteVertexArrays(1, &m_TriangleVertexArray);
    gl.glDeleteBuffers(1, &m_TriangleBuffer);
    gl.glDeleteProgram(m_Program);
    m_TriangleVertexArray = 0;
    m_TriangleBuffer = 0;
    m_Program = 0;
    m_Context->Destroy();
    m_Initialized = false;
}

ITexture* RendererGL::CreateEmptyTexture(const RendererTextureDesc& desc)
{
    return CreateEmptyTextureShared(desc);
}

void RendererGL::DestroyTexture(ITexture* texture)
{
    DestroyTextureShared(texture);
}

// Allocates a single-level 24/8 depth-stencil texture with nearest filtering and returns an
// IDepthStencilGL that the caller owns.
IDepthStencil* RendererGL::CreateDepthStencil(const RendererDepthStencilDesc& desc)
{
    const mirzel::GLFunctions& gl = GL();
    auto* depth = new IDepthStencilGL(desc);
    gl.glGenTextures(1, &depth->Texture);
    gl.glBindTexture(GL_TEXTURE_2D, depth->Texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(desc.Width),
                    static_cast<GLsizei>(desc.Height), 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return depth;
}

void RendererGL::DestroyDepthStencil(IDepthStencil* depthStencil)
{
    DestroyDepthStencilShared(depthStencil);
}

// The stored size is also used by BindWindowFramebuffer and ClearBackBuffer.
void RendererGL::Resize(uint32_t width, uint32_t height)
{
    GL().glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    m_Params.Width = width;
    m_Params.Height = height;
}

void RendererGL::BindWindowFramebuffer()
{
    const mirzel::GLFunctions& gl = GL();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glViewport(0, 0, static_cast<GLsizei>(m_Params.Width), static_cast<GLsizei>(m_Params.Height));
}

void RendererGL::BeginFrame(uint32_t)
{
    BindWindowFramebuffer();
}

void RendererGL::PrepareBackBuffer()
{
    BindWindowFramebuffer();
}

void RendererGL::ClearBackBuffer(const float colour[4])
{
    const mirzel::GLFunctions& gl = GL();
    // glClear respects the scissor test, so the scissor is turned off to clear the whole back
    // buffer. Depth is cleared to the far value, 1.0.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glViewport(0, 0, static_cast<GLsizei>(m_Params.Width), static_cast<GLsizei>(m_Params.Height));
    gl.glClearColor(colour[0], colour[1], colour[2], colour[3]);
    gl.glClearDepth(1.0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Textures created without a framebuffer are ignored. The viewport is set to the target's own
// size.
void RendererGL::SetRenderTarget(ITexture* texture)
{
    auto* target = static_cast<ITextureGL*>(texture);
    if (!target || target->Framebuffer == ITextureGL::NoFramebuffer)
        return;
    const mirzel::GLFunctions& gl = GL();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer);
    gl.glViewport(0, 0, static_cast<GLsizei>(target->Desc.Width), static_cast<GLsizei>(target->Desc.Height));
}

// The texture must be an ITextureGL. With transfer false, the uniforms are 1 and 0, and texels
// pass through the shader unchanged.
void RendererGL::DrawTriangleWith(uint32_t vertexArray, ITexture* texture, bool transfer)
{
    const mirzel::GLFunctions& gl = GL();
    gl.glBindVertexArray(vertexArray);
    gl.glUseProgram(m_Program);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<ITextureGL*>(texture)->Texture);
    gl.glUniform1i(m_SamplerLocation, 0);
    // Gamma applies only to the sRGB format with a positive Gamma. For example, a Gamma of 2.2
    // gives an inverseGamma of about 0.4545.
    const bool gamma = transfer && texture->Desc.Format == SrgbFormat && m_Params.Gamma > 0.0f;
    gl.glUniform1f(m_InverseGammaLocation, gamma ? 1.0f / m_Params.Gamma : 1.0f);
    // The sRGB encoding runs only when presenting to a back buffer whose format equals
    // ScRgbBackBuffer.
    gl.glUniform1i(m_EncodeSrgbLocation, transfer && m_Params.BackBufferFormat == ScRgbBackBuffer ? 1 : 0);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glUseProgram(0);
    gl.glBindVertexArray(0);
}

void RendererGL::DrawTexture(ITexture* texture)
{
    if (!texture)
        return;
    const mirzel::GLFunctions& gl = GL();
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    // The back end shares the context: its culling (the window triangle
    // winds clockwise), scissor, write masks and sampler must not hide the view.
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glBindSampler(0, 0);
    gl.glEnable(GL_BLEND);
    // Premultiplied "over" blending: the result is src + dst × (1 − srcAlpha).
    gl.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Mip levels never set for a view texture must not make it incomplete.
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<ITextureGL*>(texture)->Texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    DrawTriangleWith(m_TriangleVertexArray, texture, true);
    // Blending stays on: the back end sets its own state before it draws.
}

void RendererGL::Present()
{
    m_Context->SwapBuffers();
}

void RendererGL::SetVSync(bool enabled)
{
    SetVSyncShared(enabled);
}

// Needs a single-sample source that has a framebuffer, because it copies by reading from that
// framebuffer.
void RendererGL::CopyTexture(ITexture* source, ITexture* destination)
{
    auto* from = static_cast<ITextureGL*>(source);
    auto* to = static_cast<ITextureGL*>(destination);
    if (!from || !to || from->Desc.SampleCount != 1 || from->Framebuffer == ITextureGL::NoFramebuffer)
        return;
    const mirzel::GLFunctions& gl = GL();
    // The copy keeps the source's storage: 8 bits would cut a float view's
    // range, and plain RGBA would sample sRGB texels undecoded.
    mirzel::GLTextureFormat format{};
    // For example, an uncompressed format whose pixel format is GL_RGBA keeps its internal format.
    // A compressed or unknown format falls back to GL_RGBA.
    const GLenum internalFormat =
        mirzel::FindGLTextureFormat(from->Desc.Format, format) && !format.Compressed && format.PixelFormat == GL_RGBA
            ? format.InternalFormat
            : GLenum(GL_RGBA);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, from->Framebuffer);
    gl.glBindTexture(GL_TEXTURE_2D, to->Texture);
    // This reallocates level 0 of the destination at the source's width and height.
    gl.glCopyTexImage2D(GL_TEXTURE_2D, 0, internalFormat, 0, 0, static_cast<GLsizei>(from->Desc.Width),
                        static_cast<GLsizei>(from->Desc.Height), 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Reads level 0 as 8-bit RGBA. For example, a 640×480 texture gives 1,228,800 bytes.
void RendererGL::ReadTexture(ITexture* texture, std::vector<uint8_t>& pixels)
{
    if (!texture)
        return;
    const size_t size = size_t{texture->Desc.Width} * texture->Desc.Height * 4;
    pixels.resize(size);
    std::vector<uint8_t> level(size, 0);
    const mirzel::GLFunctions& gl = GL();
    // Rows of the read-back are packed whatever the last user left.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<ITextureGL*>(texture)->Texture);
    gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    pixels.assign(level.begin(), level.end());
}

void RendererGL::MakeCurrent(bool current)
{
    m_Context->MakeCurrent(current);
}

// The 60 bytes must hold three vertices in the WindowVertex layout, because the same attribute
// setup is reused.
void RendererGL::CreateQuadGeometry(const void* vertices60Bytes)
{
    const mirzel::GLFunctions& gl = GL();
    gl.glGenVertexArrays(1, &m_QuadVertexArray);
    gl.glBindVertexArray(m_QuadVertexArray);
    gl.glGenBuffers(1, &m_QuadBuffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_QuadBuffer);
    gl.glBufferData(GL_ARRAY_BUFFER, 60, vertices60Bytes, GL_STATIC_DRAW);
    SetTriangleAttributes(gl);
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Does nothing until CreateQuadGeometry has made the vertex array. Blending is left as the caller
// set it.
void RendererGL::DrawQuad(ITexture* texture)
{
    if (!texture || !m_QuadVertexArray)
        return;
    const mirzel::GLFunctions& gl = GL();
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    DrawTriangleWith(m_QuadVertexArray, texture, false);
}

void RendererGL::EnableBlending()
{
    const mirzel::GLFunctions& gl = GL();
    gl.glEnable(GL_BLEND);
    // The result is src × (1 − dstAlpha) + dst × dstAlpha. Where dstAlpha is 1 the destination is
    // kept, and where it is 0 the source is written.
    gl.glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
    gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
}

void RendererGL::DisableBlending()
{
    GL().glDisable(GL_BLEND);
}

} // namespace openglb
