#pragma once
// The extensions the device knows, as bits. The driver's extension list is
// matched once at API initialisation; afterwards HasExtension is a bit test
// that any thread may call without locking (the bits are written only during
// initialisation, on the thread that owns the context, before other threads
// use the device). Extensions outside these enumerations are found with
// ApiGLES::QueryExtensionSlow.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct GLExt
{
    enum ActualEnumType : int32_t
    {
#define GLES_EXTENSION(name) k##name,
#include "Runtime/GfxDevice/opengles/ExtensionList.def"
#undef GLES_EXTENSION
        kGLExtensionCount
    };
};

struct WebGLExt
{
    enum ActualEnumType : int32_t
    {
#define WEBGL_EXTENSION(name) k##name,
#include "Runtime/GfxDevice/opengles/WebGLExtensionList.def"
#undef WEBGL_EXTENSION
        kWebGLExtensionCount
    };
};

// The driver's extension names: views into strings the driver owns.
typedef dynamic_array<core::string_ref> ExtensionNameList;

// Clears both bit sets, then sets the bit of every name that equals a known
// extension exactly. Names starting "GL_" or "GLX_" are looked up among the
// GL extensions, the others among the WebGL ones; unknown names are ignored.
void InitializeExtensions(const ExtensionNameList& names);

// Values outside the enumerations answer false.
bool HasExtension(GLExt::ActualEnumType extension);
bool HasExtension(WebGLExt::ActualEnumType extension);

// The name an extension is matched by ("GL_EXT_sRGB"); null outside the
// enumeration.
const char* GetExtensionName(GLExt::ActualEnumType extension);
const char* GetExtensionName(WebGLExt::ActualEnumType extension);

// The names joined for the log, each preceded by one space; empty for an
// empty list.
core::string GetExtensionsString(const ExtensionNameList& names);
