#pragma once

// The one way GL code includes OpenGL's declarations: the core-profile header
// only (never GL/gl.h before it), no prototypes; every call goes through
// GLFunctions.
#include <GL/glcorearb.h>

// Compressed formats of OpenGL ES that the core header does not name.
#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif
