#pragma once

// Every OpenGL entry point the GL code calls, declared once: X(name, pointer
// type). All go through one table (GLFunctions), OpenGL 1.1 included, so a
// recording stand-in can take the driver's place.

// The 1.1 entry points (on Windows exported by opengl32, which
// wglGetProcAddress does not return); the last four only the tests read.
#define MIRZEL_GL_CORE11_FUNCTIONS(X)                                                                                  \
    X(glBindTexture, PFNGLBINDTEXTUREPROC)                                                                             \
    X(glBlendFunc, PFNGLBLENDFUNCPROC)                                                                                 \
    X(glClear, PFNGLCLEARPROC)                                                                                         \
    X(glClearColor, PFNGLCLEARCOLORPROC)                                                                               \
    X(glClearDepth, PFNGLCLEARDEPTHPROC)                                                                               \
    X(glClearStencil, PFNGLCLEARSTENCILPROC)                                                                           \
    X(glColorMask, PFNGLCOLORMASKPROC)                                                                                 \
    X(glCopyTexImage2D, PFNGLCOPYTEXIMAGE2DPROC)                                                                       \
    X(glCopyTexSubImage2D, PFNGLCOPYTEXSUBIMAGE2DPROC)                                                                 \
    X(glCullFace, PFNGLCULLFACEPROC)                                                                                   \
    X(glDeleteTextures, PFNGLDELETETEXTURESPROC)                                                                       \
    X(glDepthFunc, PFNGLDEPTHFUNCPROC)                                                                                 \
    X(glDepthMask, PFNGLDEPTHMASKPROC)                                                                                 \
    X(glDepthRange, PFNGLDEPTHRANGEPROC)                                                                               \
    X(glDisable, PFNGLDISABLEPROC)                                                                                     \
    X(glDrawArrays, PFNGLDRAWARRAYSPROC)                                                                               \
    X(glDrawElements, PFNGLDRAWELEMENTSPROC)                                                                           \
    X(glEnable, PFNGLENABLEPROC)                                                                                       \
    X(glFrontFace, PFNGLFRONTFACEPROC)                                                                                 \
    X(glGenTextures, PFNGLGENTEXTURESPROC)                                                                             \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC)                                                                             \
    X(glGetTexImage, PFNGLGETTEXIMAGEPROC)                                                                             \
    X(glPixelStorei, PFNGLPIXELSTOREIPROC)                                                                             \
    X(glPolygonOffset, PFNGLPOLYGONOFFSETPROC)                                                                         \
    X(glScissor, PFNGLSCISSORPROC)                                                                                     \
    X(glStencilMask, PFNGLSTENCILMASKPROC)                                                                             \
    X(glTexImage2D, PFNGLTEXIMAGE2DPROC)                                                                               \
    X(glTexParameterf, PFNGLTEXPARAMETERFPROC)                                                                         \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC)                                                                         \
    X(glTexSubImage2D, PFNGLTEXSUBIMAGE2DPROC)                                                                         \
    X(glViewport, PFNGLVIEWPORTPROC)                                                                                   \
    X(glGetError, PFNGLGETERRORPROC)                                                                                   \
    X(glGetString, PFNGLGETSTRINGPROC)                                                                                 \
    X(glReadPixels, PFNGLREADPIXELSPROC)                                                                               \
    X(glFinish, PFNGLFINISHPROC)

// Loaded in this order; the first missing one ends the loading.
#define MIRZEL_GL_REQUIRED_FUNCTIONS(X)                                                                                \
    X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)                                                               \
    X(glBindBufferBase, PFNGLBINDBUFFERBASEPROC)                                                                       \
    X(glVertexAttribIPointer, PFNGLVERTEXATTRIBIPOINTERPROC)                                                           \
    X(glGetUniformBlockIndex, PFNGLGETUNIFORMBLOCKINDEXPROC)                                                           \
    X(glUniformBlockBinding, PFNGLUNIFORMBLOCKBINDINGPROC)                                                             \
    X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                                                                     \
    X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC)                                                                     \
    X(glMapBufferRange, PFNGLMAPBUFFERRANGEPROC)                                                                       \
    X(glUnmapBuffer, PFNGLUNMAPBUFFERPROC)                                                                             \
    X(glRenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC)                                       \
    X(glGenSamplers, PFNGLGENSAMPLERSPROC)                                                                             \
    X(glBindBufferRange, PFNGLBINDBUFFERRANGEPROC)                                                                     \
    X(glSamplerParameteri, PFNGLSAMPLERPARAMETERIPROC)                                                                 \
    X(glDeleteSamplers, PFNGLDELETESAMPLERSPROC)                                                                       \
    X(glBindSampler, PFNGLBINDSAMPLERPROC)                                                                             \
    X(glGetIntegeri_v, PFNGLGETINTEGERI_VPROC)                                                                         \
    X(glGenQueries, PFNGLGENQUERIESPROC)                                                                               \
    X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                                                                     \
    X(glDeleteQueries, PFNGLDELETEQUERIESPROC)                                                                         \
    X(glBeginQuery, PFNGLBEGINQUERYPROC)                                                                               \
    X(glEndQuery, PFNGLENDQUERYPROC)                                                                                   \
    X(glGetQueryObjectuiv, PFNGLGETQUERYOBJECTUIVPROC)                                                                 \
    X(glVertexAttribDivisor, PFNGLVERTEXATTRIBDIVISORPROC)                                                             \
    X(glInvalidateFramebuffer, PFNGLINVALIDATEFRAMEBUFFERPROC)                                                         \
    X(glGetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC)                             \
    X(glTexStorage3D, PFNGLTEXSTORAGE3DPROC)                                                                           \
    X(glGetAttribLocation, PFNGLGETATTRIBLOCATIONPROC)                                                                 \
    X(glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVPROC)                                                                 \
    X(glGetActiveUniformBlockName, PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC)                                                 \
    X(glGetActiveUniformBlockiv, PFNGLGETACTIVEUNIFORMBLOCKIVPROC)                                                     \
    X(glGetActiveUniformsiv, PFNGLGETACTIVEUNIFORMSIVPROC)                                                             \
    X(glVertexAttrib4fv, PFNGLVERTEXATTRIB4FVPROC)                                                                     \
    X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC)                                                                       \
    X(glDrawArraysInstanced, PFNGLDRAWARRAYSINSTANCEDPROC)                                                             \
    X(glDrawElementsInstanced, PFNGLDRAWELEMENTSINSTANCEDPROC)                                                         \
    X(glFenceSync, PFNGLFENCESYNCPROC)                                                                                 \
    X(glClientWaitSync, PFNGLCLIENTWAITSYNCPROC)                                                                       \
    X(glDeleteSync, PFNGLDELETESYNCPROC)                                                                               \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                                                                         \
    X(glCompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC)                                                           \
    X(glGetCompressedTexImage, PFNGLGETCOMPRESSEDTEXIMAGEPROC)                                                         \
    X(glBlendColor, PFNGLBLENDCOLORPROC)                                                                               \
    X(glTexImage2DMultisample, PFNGLTEXIMAGE2DMULTISAMPLEPROC)                                                         \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)                                                             \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                                                                   \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                                                                   \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)                                                             \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                                                             \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)                                                     \
    X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC)                                                   \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC)                                                                             \
    X(glUniform1i, PFNGLUNIFORM1IPROC)                                                                                 \
    X(glUniform1f, PFNGLUNIFORM1FPROC)                                                                                 \
    X(glUniform2f, PFNGLUNIFORM2FPROC)                                                                                 \
    X(glGenBuffers, PFNGLGENBUFFERSPROC)                                                                               \
    X(glBindBuffer, PFNGLBINDBUFFERPROC)                                                                               \
    X(glBufferData, PFNGLBUFFERDATAPROC)                                                                               \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                                         \
    X(glUseProgram, PFNGLUSEPROGRAMPROC)                                                                               \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC)                                                                         \
    X(glStencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC)                                                             \
    X(glStencilOpSeparate, PFNGLSTENCILOPSEPARATEPROC)                                                                 \
    X(glBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC)                                                         \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                                                               \
    X(glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC)                                                                 \
    X(glBufferSubData, PFNGLBUFFERSUBDATAPROC)                                                                         \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                                                                   \
    X(glShaderSource, PFNGLSHADERSOURCEPROC)                                                                           \
    X(glCreateShader, PFNGLCREATESHADERPROC)                                                                           \
    X(glDeleteShader, PFNGLDELETESHADERPROC)                                                                           \
    X(glCompileShader, PFNGLCOMPILESHADERPROC)                                                                         \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                                                                     \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                                                                     \
    X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)                                                           \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)                                                     \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)                                                       \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                                                               \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC)                                                                         \
    X(glAttachShader, PFNGLATTACHSHADERPROC)                                                                           \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC)                                                                             \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC)                                                                           \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                                                                 \
    X(glGetActiveAttrib, PFNGLGETACTIVEATTRIBPROC)                                                                     \
    X(glBindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC)                                                               \
    X(glGetActiveUniform, PFNGLGETACTIVEUNIFORMPROC)

// Loaded after the required ones; their users test the pointer first.
#define MIRZEL_GL_OPTIONAL_FUNCTIONS(X)                                                                                \
    X(glPushDebugGroup, PFNGLPUSHDEBUGGROUPPROC)                                                                       \
    X(glPopDebugGroup, PFNGLPOPDEBUGGROUPPROC)                                                                         \
    X(glObjectLabel, PFNGLOBJECTLABELPROC)                                                                             \
    X(glGetStringi, PFNGLGETSTRINGIPROC)
