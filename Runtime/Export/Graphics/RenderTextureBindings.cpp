// The internal calls of the script API's RenderTexture class. Setters of a
// texture that is already created are refused (logged) by the engine and
// leave it unchanged; the calls return normally.
#include "Runtime/Export/Graphics/TextureScripting.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"

namespace
{
    // For textures that already have a native object; a null or destroyed one raises.
    // Internal_Create is the one call here that must not use it.
    RenderTexture& Receiver(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Marshalling::NativeOrRaise<RenderTexture>(Marshalling::ToObject(self));
    }
}

int32_t RenderTexture_Get_Custom_PropWidth(ScriptingBackendNativeObjectPtrOpaque* self)
{
    // The size is read from the descriptor, so it is the requested width.
    return Receiver(self).GetRenderTextureDesc().width;
}

void RenderTexture_Set_Custom_PropWidth(ScriptingBackendNativeObjectPtrOpaque* self, int32_t width)
{
    Receiver(self).SetWidth(width);
}

int32_t RenderTexture_Get_Custom_PropHeight(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver(self).GetRenderTextureDesc().height;
}

void RenderTexture_Set_Custom_PropHeight(ScriptingBackendNativeObjectPtrOpaque* self, int32_t height)
{
    Receiver(self).SetHeight(height);
}

void RenderTexture_Set_Custom_PropGraphicsFormat(ScriptingBackendNativeObjectPtrOpaque* self, int32_t format)
{
    // The number is cast to the format type unchanged, without a range check in this wrapper.
    Receiver(self).SetColorFormat(GraphicsFormat(format));
}

void RenderTexture_CUSTOM_Release(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Receiver(self).Release();
}

void RenderTexture_CUSTOM_SetSRGBReadWrite(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool sRGB)
{
    // Any non-zero value turns sRGB on.
    Receiver(self).SetSRGBReadWrite(sRGB != 0);
}

void RenderTexture_CUSTOM_Internal_Create(ScriptingBackendNativeObjectPtrOpaque* mono)
{
    // The script object is still being constructed and has no native texture, so only a null
    // handle can be refused. The check has to come before the handle is converted.
    if (mono == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("mono"));
    RenderTextureScripting::Create(Marshalling::ToObject(mono));
}

// Hands over the whole description in one call, by reference and unchanged.
void RenderTexture_CUSTOM_SetRenderTextureDescriptor_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const RenderTextureDesc& desc)
{
    Receiver(self).SetRenderTextureDescFromScript(desc);
}

void RenderTexture_CUSTOM_GetDescriptor_Injected(ScriptingBackendNativeObjectPtrOpaque* self, RenderTextureDesc& desc)
{
    // The caller gets a copy. Editing it does nothing to the texture until it is passed back
    // through the setter.
    desc = Receiver(self).GetRenderTextureDesc();
}

void RenderTexture_Set_Custom_PropDepth(ScriptingBackendNativeObjectPtrOpaque* self, int32_t bits)
{
    // The depth is given in bits and goes through the scripting helper, not directly to a texture
    // method. The receiver is still resolved first, so a bad texture raises before the helper
    // runs.
    RenderTextureScripting::SetDepth(Receiver(self), bits);
}
