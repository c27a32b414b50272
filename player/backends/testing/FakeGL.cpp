/*
 * Supplies the function table that a GL loader resolves against during tests. Each listed GL entry
 * point maps either to a generic recorder that returns a zero of its result type, or to a
 * hand-written fake that also hands out names, compile status, limits or a mapping block. Every
 * fake reaches the live instance through a file-wide pointer that the FakeGL constructor sets and
 * its destructor clears, so a FakeGL must exist before any resolved function is called. The
 * resolver counts lookups and answers nullptr for names in Missing or absent from the table.
 * Recorded calls are later filtered by name through Only and Count.
 */
#include "testing/FakeGL.h"

#include <cstring>
#include <map>

namespace mirzel::testing {

namespace {
// Set only by the constructor and cleared by the destructor; Current dereferences it without a
// check.
FakeGL* g_Current = nullptr;

// Declared only; the partial specialisation below matches the function-pointer types that the GL
// lists pass as their type argument.
template <typename Function> struct FakeEntry;

// The generic stand-in: records the call and returns a zero of its type.
template <typename Result, typename... Args> struct FakeEntry<Result(APIENTRYP)(Args...)> {
    // Name is a template argument, so each GL function gets its own instantiation and address
    // while all of them share this one body.
    template <const char* Name> static Result APIENTRY Call(Args... args)
    {
        FakeGL::Current().Record(Name, args...);
        if constexpr (!std::is_void_v<Result>)
            return Result{};
    }
};

// Each name becomes a constexpr char array with static storage, which is what lets it serve as the
// template argument of Call above.
#define MIRZEL_FAKE_NAME(name, type) constexpr char Name_##name[] = #name;
MIRZEL_GL_CORE11_FUNCTIONS(MIRZEL_FAKE_NAME)
MIRZEL_GL_REQUIRED_FUNCTIONS(MIRZEL_FAKE_NAME)
MIRZEL_GL_OPTIONAL_FUNCTIONS(MIRZEL_FAKE_NAME)
#undef MIRZEL_FAKE_NAME

void APIENTRY GenNames(const char* name, GLsizei count, GLuint* names)
{
    FakeGL& gl = FakeGL::Current();
    for (GLsizei i = 0; i < count; ++i)
        names[i] = gl.NextName();
    // Records the count and only the first generated name: glGenBuffers with n 3, after two
    // earlier names, fills 3, 4, 5 and records glGenBuffers(3, 3).
    gl.Record(name, count, names[0]);
}

void APIENTRY FakeGenBuffers(GLsizei n, GLuint* names)
{
    GenNames("glGenBuffers", n, names);
}
void APIENTRY FakeGenTextures(GLsizei n, GLuint* names)
{
    GenNames("glGenTextures", n, names);
}
void APIENTRY FakeGenVertexArrays(GLsizei n, GLuint* names)
{
    GenNames("glGenVertexArrays", n, names);
}
void APIENTRY FakeGenFramebuffers(GLsizei n, GLuint* names)
{
    GenNames("glGenFramebuffers", n, names);
}
void APIENTRY FakeGenRenderbuffers(GLsizei n, GLuint* names)
{
    GenNames("glGenRenderbuffers", n, names);
}
void APIENTRY FakeGenSamplers(GLsizei n, GLuint* names)
{
    GenNames("glGenSamplers", n, names);
}

GLuint APIENTRY FakeCreateShader(GLenum type)
{
    FakeGL& gl = FakeGL::Current();
    gl.Record("glCreateShader", type);
    // Shares one counter with the Gen fakes, so shader, program and object names never coincide
    // within one FakeGL.
    return gl.NextName();
}

GLuint APIENTRY FakeCreateProgram()
{
    FakeGL& gl = FakeGL::Current();
    gl.Record("glCreateProgram");
    return gl.NextName();
}

void* APIENTRY FakeMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access)
{
    FakeGL& gl = FakeGL::Current();
    gl.Record("glMapBufferRange", target, offset, length, access);
    // A mapping longer than the scratch block fails with nullptr; every successful mapping returns
    // the start of the same block, whatever the offset.
    return size_t(length) <= gl.MappedBlock.size() ? gl.MappedBlock.data() : nullptr;
}

void APIENTRY FakeGetIntegerv(GLenum name, GLint* value)
{
    FakeGL& gl = FakeGL::Current();
    gl.Record("glGetIntegerv", name);
    switch (name) {
    case GL_MAX_TEXTURE_SIZE:
        *value = gl.MaxTextureSize;
        break;
    case GL_MAX_VERTEX_UNIFORM_VECTORS:
        *value = gl.MaxVertexUniformVectors;
        break;
    case GL_MAX_FRAGMENT_UNIFORM_VECTORS:
        *value = gl.MaxFragmentUniformVectors;
        break;
    // Both alignment queries answer from the single UnpackAlignment field.
    case GL_UNPACK_ALIGNMENT:
    case GL_PACK_ALIGNMENT:
        *value = gl.UnpackAlignment;
        break;
    // Any other query reads 0 rather than leaving *value unset.
    default:
        *value = 0;
        break;
    }
}

// Every shader query, compile status included, answers GL_TRUE whatever is asked.
void APIENTRY FakeGetShaderiv(GLuint shader, GLenum name, GLint* value)
{
    FakeGL::Current().Record("glGetShaderiv", shader, name);
    *value = GL_TRUE;
}

void APIENTRY FakeGetProgramiv(GLuint program, GLenum name, GLint* value)
{
    FakeGL::Current().Record("glGetProgramiv", program, name);
    *value = GL_TRUE;
}

GLenum APIENTRY FakeCheckFramebufferStatus(GLenum target)
{
    FakeGL::Current().Record("glCheckFramebufferStatus", target);
    return GL_FRAMEBUFFER_COMPLETE;
}

GLint APIENTRY FakeGetUniformLocation(GLuint program, const GLchar* name)
{
    FakeGL& gl = FakeGL::Current();
    gl.Record("glGetUniformLocation", program, name);
    // Names listed in AbsentUniforms report -1 before the digit rule applies; otherwise the
    // character at index 8, read as a digit, is added to 10.
    if (gl.AbsentUniforms.count(name))
        return -1;
    // txBuffer -> 10, txBuffer1 -> 11, ...
    return 10 + (name[8] ? name[8] - '0' : 0);
}

GLuint APIENTRY FakeGetUniformBlockIndex(GLuint program, const GLchar* name)
{
    FakeGL::Current().Record("glGetUniformBlockIndex", program, name);
    // DataVS is block 0 and every other block name is block 1.
    return std::strcmp(name, "DataVS") == 0 ? 0 : 1;
}

void APIENTRY FakeShaderSource(GLuint shader, GLsizei count, const GLchar* const* texts, const GLint* lengths)
{
    FakeGL& gl = FakeGL::Current();
    gl.Record("glShaderSource", shader, count);
    // With lengths null each text is read up to its terminator; otherwise exactly lengths[i] bytes
    // are taken.
    std::string joined;
    for (GLsizei i = 0; i < count; ++i)
        joined += lengths ? std::string(texts[i], size_t(lengths[i])) : std::string(texts[i]);
    gl.ShaderSources.push_back(joined);
}

const std::map<std::string, void*>& FakeFunctions()
{
    // Built once on first use; the hand-written entries assigned after the macro lists overwrite
    // the generic recorders of the same names.
    static const std::map<std::string, void*> functions = [] {
        std::map<std::string, void*> table;
#define MIRZEL_FAKE_ENTRY(name, type)                                                                                  \
    table[#name] = reinterpret_cast<void*>(&FakeEntry<type>::template Call<Name_##name>);
        MIRZEL_GL_CORE11_FUNCTIONS(MIRZEL_FAKE_ENTRY)
        MIRZEL_GL_REQUIRED_FUNCTIONS(MIRZEL_FAKE_ENTRY)
        MIRZEL_GL_OPTIONAL_FUNCTIONS(MIRZEL_FAKE_ENTRY)
#undef MIRZEL_FAKE_ENTRY
        table["glGenBuffers"] = reinterpret_cast<void*>(&FakeGenBuffers);
        table["glGenTextures"] = reinterpret_cast<void*>(&FakeGenTextures);
        table["glGenVertexArrays"] = reinterpret_cast<void*>(&FakeGenVertexArrays);
        table["glGenFramebuffers"] = reinterpret_cast<void*>(&FakeGenFramebuffers);
        table["glGenRenderbuffers"] = reinterpret_cast<void*>(&FakeGenRenderbuffers);
        table["glGenSamplers"] = reinterpret_cast<void*>(&FakeGenSamplers);
        table["glCreateShader"] = reinterpret_cast<void*>(&FakeCreateShader);
        table["glCreateProgram"] = reinterpret_cast<void*>(&FakeCreateProgram);
        table["glMapBufferRange"] = reinterpret_cast<void*>(&FakeMapBufferRange);
        table["glGetIntegerv"] = reinterpret_cast<void*>(&FakeGetIntegerv);
        table["glGetShaderiv"] = reinterpret_cast<void*>(&FakeGetShaderiv);
        table["glGetProgramiv"] = reinterpret_cast<void*>(&FakeGetProgramiv);
        table["glCheckFramebufferStatus"] = reinterpret_cast<void*>(&FakeCheckFramebufferStatus);
        table["glGetUniformLocation"] = reinterpret_cast<void*>(&FakeGetUniformLocation);
        table["glGetUniformBlockIndex"] = reinterpret_cast<void*>(&FakeGetUniformBlockIndex);
        table["glShaderSource"] = reinterpret_cast<void*>(&FakeShaderSource);
        return table;
    }();
    return functions;
}

void* ResolveFake(void* user, const char* name)
{
    auto* gl = static_cast<FakeGL*>(user);
    // Every request is counted, including those for Missing names and names the table lacks.
    ++gl->Lookups;
    // Missing lets a test simulate an absent entry point even when a fake exists for it.
    if (gl->Missing.count(name))
        return nullptr;
    auto found = FakeFunctions().find(name);
    return found == FakeFunctions().end() ? nullptr : found->second;
}
} // namespace

FakeGL::FakeGL()
{
    // A second live FakeGL replaces the first here, and destroying either one clears the pointer.
    g_Current = this;
}

FakeGL::~FakeGL()
{
    g_Current = nullptr;
}

FakeGL& FakeGL::Current()
{
    return *g_Current;
}

GLProcResolver FakeGL::Resolver()
{
    // The resolver carries this instance as its user pointer, so lookups are counted here, while
    // the fakes themselves still go through Current.
    return GLProcResolver{ &ResolveFake, this };
}

std::vector<std::string> FakeGL::Only(const std::set<std::string>& names) const
{
    std::vector<std::string> selected;
    for (const std::string& call : Calls) {
        // Compares only the text before the first '(', so glGenBuffers(1, 1) matches the name
        // glGenBuffers exactly.
        if (names.count(call.substr(0, call.find('('))))
            selected.push_back(call);
    }
    return selected;
}

size_t FakeGL::Count(const std::string& name) const
{
    // Counts recorded texts only; calls made while Recording is off are absent here but still
    // appear in CallCount.
    return Only({ name }).size();
}

} // namespace mirzel::testing
