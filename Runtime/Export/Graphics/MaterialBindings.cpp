// The internal calls of the script API's Shader and Material classes.
// Property names cross as interned IDs (Shader.PropertyToID).
#include "Runtime/Export/Graphics/MaterialScripting.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"

namespace
{
    // For calls on a material that already exists: a null or destroyed one raises, so the
    // reference can be used directly.
    Material& Receiver(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Marshalling::NativeOrRaise<Material>(Marshalling::ToObject(self));
    }
    // For the creation calls, where the script object has no native material yet. Receiver would
    // raise for such an object, so only a null handle is refused.
    ScriptingObjectPtr NewObject(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        if (self == nullptr)
            scripting_raise_exception(Scripting::CreateArgumentNullException("self"));
        return Marshalling::ToObject(self);
    }
}

ScriptingBackendNativeObjectPtrOpaque* Shader_CUSTOM_Find(ScriptingBackendNativeStringPtrOpaque* name)
{
    // The marshaller is a local so that the text behind c_str() lives until the look-up has
    // returned.
    Marshalling::StringMarshaller name_;
    name_ = name;
    return ICallObjectResult(ShaderScripting::Find(name_.GetString().c_str()));
}

// The ID returned is what the material setters below take as `name`.
int32_t Shader_CUSTOM_PropertyToID(ScriptingBackendNativeStringPtrOpaque* name)
{
    Marshalling::StringMarshaller name_;
    name_ = name;
    return ShaderScripting::PropertyToID(name_.GetString().c_str());
}

void Material_CUSTOM_CreateWithShader(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* shader)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Shader> shader_;
    shader_ = shader;
    Shader* native = shader_.GetNative();
    // The shader is checked before the new object: with both null, the exception names "shader".
    // Both checks are over before any material is made, so a raise leaves nothing half created.
    if (native == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("shader"));
    MaterialScripting::CreateWithShader(NewObject(self), *native);
}

void Material_CUSTOM_CreateWithMaterial(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* source)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Material> source_;
    source_ = source;
    Material* native = source_.GetNative();
    if (native == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("source"));
    // NewObject runs while the arguments are evaluated, so a null `self` raises before the copy is
    // made.
    MaterialScripting::CreateWithMaterial(NewObject(self), *native);
}

void Material_CUSTOM_CreateWithString(ScriptingBackendNativeObjectPtrOpaque* self)
{
    MaterialScripting::CreateWithString(NewObject(self));
}

void Material_Set_Custom_PropShader(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* shader)
{
    Material& material = Receiver(self);
    // Only the material must exist. A null or destroyed shader reaches SetShader as null.
    material.SetShader(Marshalling::NativeOf<Shader>(Marshalling::ToObject(shader)));
}

// The name arrives as an ID, so no text crosses on each set.
void Material_CUSTOM_SetFloatImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t name, float value)
{
    Receiver(self).SetFloat(ZezadoDad::FastPropertyName(name), value);
}

void Material_CUSTOM_SetColorImpl_Injected(ScriptingBackendNativeObjectPtrOpaque* self, int32_t name, const ColorRGBAf& value)
{
    Receiver(self).SetColor(ZezadoDad::FastPropertyName(name), value);
}

void Material_CUSTOM_SetTextureImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t name, ScriptingBackendNativeObjectPtrOpaque* texture)
{
    Material& material = Receiver(self);
    // A null or destroyed texture is passed on as null and does not raise.
    material.SetTexture(ZezadoDad::FastPropertyName(name), Marshalling::NativeOf<Texture>(Marshalling::ToObject(texture)));
}
