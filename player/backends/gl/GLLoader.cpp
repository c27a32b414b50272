/*
 * Resolves every GL entry point through a caller-supplied resolver into one GLFunctions table. It
 * stops on the first missing core or required function and only reports missing optional ones. A
 * single process-wide loader holds the table, and only its first Load call does any work.
 */
#include "gl/GLLoader.h"

#include <cstdio>

namespace mirzel {

namespace {
// Casts the resolver's untyped result to the member's function-pointer type; the member is
// overwritten even when the result is null.
template <typename Pointer> bool Resolve(const GLProcResolver& resolver, const char* name, Pointer& pointer)
{
    pointer = reinterpret_cast<Pointer>(resolver.Resolve(resolver.User, name));
    return pointer != nullptr;
}
} // namespace

GLLoader::GLLoader()
    : m_Sink(&WriteDebuggerText)
{
}

GLLoader::GLLoader(DiagnosticSink sink)
    : m_Sink(sink ? sink : &WriteDebuggerText)
{
}

bool GLLoader::Load(const GLProcResolver& resolver)
{
    // A null resolver still counts as the attempt, so a later call with a valid resolver also
    // returns false.
    if (m_Attempted)
        return m_Loaded;
    m_Attempted = true;
    if (!resolver.Resolve)
        return false;

#define MIRZEL_GL_LOAD_REQUIRED(name, type)                                                                            \
    if (!Resolve(resolver, #name, m_Functions.name))                                                                   \
        return false;
    MIRZEL_GL_CORE11_FUNCTIONS(MIRZEL_GL_LOAD_REQUIRED)
    MIRZEL_GL_REQUIRED_FUNCTIONS(MIRZEL_GL_LOAD_REQUIRED)
#undef MIRZEL_GL_LOAD_REQUIRED

#define MIRZEL_GL_LOAD_OPTIONAL(name, type)                                                                            \
    if (!Resolve(resolver, #name, m_Functions.name)) {                                                                 \
        char text[512];                                                                                                \
        std::snprintf(text, sizeof(text), "Unable to obtain optional GL function: %s\n", #name);                       \
        m_Sink(text);                                                                                                  \
    }
    MIRZEL_GL_OPTIONAL_FUNCTIONS(MIRZEL_GL_LOAD_OPTIONAL)
#undef MIRZEL_GL_LOAD_OPTIONAL

    m_Loaded = true;
    return true;
}

GLLoader& ProcessGLLoader()
{
    // Built on the first call; every caller of ProcessGLLoader and LoadOpenGLFunctions shares this
    // one table.
    static GLLoader loader;
    return loader;
}

bool LoadOpenGLFunctions(const GLProcResolver& resolver)
{
    return ProcessGLLoader().Load(resolver);
}

} // namespace mirzel
