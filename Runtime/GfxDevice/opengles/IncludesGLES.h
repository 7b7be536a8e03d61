#pragma once
// The OpenGL ES enums and function types, from the system's OpenGL ES 3.2
// headers. The device calls no GL function by its linked symbol: every one
// is resolved by name into the entry-point table (ApiGLES.h); the prototypes
// only give the pointer types.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

// Enums the device uses that the OpenGL ES headers leave to desktop OpenGL.
#ifndef GL_STEREO
#define GL_STEREO 0x0C33
#endif
#ifndef GL_MAX_SAMPLES_IMG
#define GL_MAX_SAMPLES_IMG 0x9135
#endif
