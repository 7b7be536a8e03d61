/*
 * Makes native materials and ties each to the script object being constructed, and answers
 * look-ups of shaders and property names. The three creation functions differ only in what they
 * build from and share Bind for the link.
 */
#include "Runtime/Export/Graphics/MaterialScripting.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"

namespace
{
    // A null material is returned as null and leaves the script object unlinked.
    Material* Bind(ScriptingObjectPtr scriptMaterial, Material* material)
    {
        if (material != nullptr)
            Scripting::ConnectScriptingWrapperToObject(scriptMaterial, material);
        return material;
    }
}

Material* MaterialScripting::CreateWithShader(ScriptingObjectPtr scriptMaterial, Shader& shader)
{
    return Bind(scriptMaterial, Material::CreateMaterial(&shader, Object::kHideNone));
}

Material* MaterialScripting::CreateWithMaterial(ScriptingObjectPtr scriptMaterial, Material& source)
{
    return Bind(scriptMaterial, Material::CreateMaterial(source, Object::kHideNone));
}

Material* MaterialScripting::CreateWithString(ScriptingObjectPtr scriptMaterial)
{
    // The error is only logged, so creation goes on and script code still gets a material when a
    // default shader exists.
    ErrorString("Trying to create a material from string - this is no longer supported.");
    return Bind(scriptMaterial, Material::CreateMaterial(Shader::GetDefault(), Object::kHideNone));
}

int32_t ShaderScripting::PropertyToID(const char* name)
{
    return ZezadoDad::FastPropertyName(name).index;
}

Shader* ShaderScripting::Find(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    // Both tests come before the string_ref is built from the name.
    if (mapper == nullptr || name == nullptr)
        return nullptr;
    return mapper->FindShader(core::string_ref(name));
}
