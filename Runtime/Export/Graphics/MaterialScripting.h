#pragma once
// The native operations behind the script API's Material and Shader
// classes that are more than one engine call: material creation bound to
// the script object being constructed, and shader look-ups by name.
//
// Threads: main thread (script code). Failures are logged; nothing here
// raises (the wrappers check the arguments the script API requires).
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class Material;
class Shader;

namespace MaterialScripting
{
    // A new material with the shader (not null), linked to `scriptMaterial`.
    Material* CreateWithShader(ScriptingObjectPtr scriptMaterial, Shader& shader);
    // A copy of `source`, linked to `scriptMaterial`.
    Material* CreateWithMaterial(ScriptingObjectPtr scriptMaterial, Material& source);
    // Logs "Trying to create a material from string - this is no longer
    // supported." and makes a material with the default shader (none when
    // the build has no default shader yet), linked to `scriptMaterial`.
    Material* CreateWithString(ScriptingObjectPtr scriptMaterial);
}

namespace ShaderScripting
{
    // The interned ID of the property name; the same name always gives the
    // same ID (-1 for no name).
    int32_t PropertyToID(const char* name);
    // The shader registered under the name (or its current name); null when
    // neither is known or the build has no name map loaded.
    Shader* Find(const char* name);
}
