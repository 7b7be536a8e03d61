// The internal calls of the script API's Renderer class (any renderer
// kind: the calls use the renderer base only) and the two mesh calls the
// script mesh adds for its per-frame writers (vertex count, clear).
#include "Runtime/Camera/BoundedDrawingMask.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Shaders/Material.h"

namespace
{
    // Gives a reference, so the calls below use the renderer without a null check; a handle with
    // no native renderer behind it raises inside NativeOrRaise.
    Renderer& Receiver(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Marshalling::NativeOrRaise<Renderer>(Marshalling::ToObject(self));
    }
    // The element class of a material array: the script class materials
    // are wrapped in.
    ScriptingClassPtr MaterialClass()
    {
        ScriptingClassPtr klass = Scripting::ScriptingWrapperClassForNativeType(TypeOf<Material>());
        // Second attempt, by name, for when the type has no wrapper class on record. The pointer
        // checks let an absent class table or image fall through to the exception below.
        if (klass == nullptr)
            if (const CommonScriptingClasses* common = GetCommonScriptingClasses(); common != nullptr && common->zeltoEngineImage != nullptr)
                klass = scripting_class_from_name(common->zeltoEngineImage, "ZeltoEngine", "Material");
        // Callers hand the result straight to scripting_array_new, so a missing class has to raise
        // here instead of being returned as null.
        if (klass == nullptr)
            scripting_raise_exception(Scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
        return klass;
    }
}

ScriptingBackendNativeObjectPtrOpaque* Renderer_CUSTOM_GetMaterial(ScriptingBackendNativeObjectPtrOpaque* self)
{
    // Goes through the instantiating getter for slot 0, whereas the shared array further down
    // reads its slots with plain GetMaterial.
    return ICallObjectResult(Receiver(self).GetAndAssignInstantiatedMaterial(0, false));
}

void Renderer_CUSTOM_SetMaterial(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* material)
{
    Renderer& renderer = Receiver(self);
    // Slot 0 must exist before it is written. A renderer with no slots gets one; a renderer with
    // three keeps three, and only the first changes.
    if (renderer.GetMaterialCount() == 0)
        renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(Marshalling::NativeOf<Material>(Marshalling::ToObject(material))), 0);
}

void Renderer_CUSTOM_SetBoundedDrawingByMainTexture(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool enabled)
{
    // The setting is passed on under the renderer's instance ID. The receiver is resolved first,
    // so a bad handle raises before anything is set.
    SetBoundedDrawingByMainTexture(Receiver(self).GetInstanceID(), enabled != 0);
}

void Renderer_Set_Custom_PropEnabled(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value)
{
    Receiver(self).SetEnabled(value != 0);
}

// One new array, each slot's material wrapped (null for an empty slot).
ScriptingBackendNativeArrayPtrOpaque* Renderer_CUSTOM_GetSharedMaterialArray(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Renderer& renderer = Receiver(self);
    const int count = renderer.GetMaterialCount();
    // Sized once from the slot count; a renderer with no slots yields an empty array, not null.
    ScriptingArrayPtr array = scripting_array_new(MaterialClass(), sizeof(ScriptingObjectPtr), size_t(count));
    for (int i = 0; i < count; ++i)
    {
        Material* material = renderer.GetMaterial(i);
        ScriptingObjectPtr wrapper = material != nullptr ? Scripting::ScriptingWrapperFor(material) : nullptr;
        // The array belongs to the garbage collector, so each reference is stored through the
        // write barrier; a plain pointer store could go unnoticed by the collector.
        scripting_gc_wbarrier_set_field(reinterpret_cast<ScriptingObjectPtr>(array), scripting_array_element_ptr(array, i, sizeof(ScriptingObjectPtr)),
                                        wrapper);
    }
    return Marshalling::ToOpaque(array);
}

int32_t Mesh_Get_Custom_PropVertexCount(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return int32_t(Marshalling::NativeOrRaise<Mesh>(Marshalling::ToObject(self)).GetVertexCount());
}

void Mesh_CUSTOM_ClearImpl(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool keepVertexLayout)
{
    Marshalling::NativeOrRaise<Mesh>(Marshalling::ToObject(self)).Clear(keepVertexLayout != 0);
}
