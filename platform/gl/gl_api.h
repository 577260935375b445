#pragma once
// The OpenGL 3.3 core entry points, declared for direct calls (the system's OpenGL library
// exports every core function and dispatches it to the current context).
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
