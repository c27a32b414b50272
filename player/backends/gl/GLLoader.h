#pragma once

#include "gl/GLFunctions.h"

namespace mirzel {

// Fills a GLFunctions table once. The first Load decides: later calls return
// its outcome without resolving anything again. Written on the thread that
// first initialises OpenGL, before any other GL user runs; read afterwards.
class GLLoader {
public:
    // Receives "Unable to obtain optional GL function: <name>\n" for each
    // missing optional entry point. The default writes to the debugger on
    // Windows and to standard error elsewhere.
    using DiagnosticSink = void (*)(const char* text);

    GLLoader();
    explicit GLLoader(DiagnosticSink sink);

    // True when the 1.1 and all 85 required entry points were found; the
    // first missing one ends the loading (the rest stay null). Missing
    // optional ones only produce the message.
    bool Load(const GLProcResolver& resolver);

    bool Attempted() const { return m_Attempted; }
    bool Loaded() const { return m_Loaded; }
    const GLFunctions& Functions() const { return m_Functions; }

private:
    GLFunctions m_Functions;
    DiagnosticSink m_Sink;
    bool m_Attempted = false;
    bool m_Loaded = false;
};

// The process-wide table that the OpenGL window renderer and back end share.
GLLoader& ProcessGLLoader();

// Loads the process-wide table (once) with `resolver`.
bool LoadOpenGLFunctions(const GLProcResolver& resolver);

// Writes a text where a developer sees it (debugger or standard error).
void WriteDebuggerText(const char* text);

} // namespace mirzel
