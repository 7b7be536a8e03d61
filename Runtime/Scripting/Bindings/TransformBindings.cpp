// Wrappers of ZeltoEngine.Transform: local and world values (structures by
// address), hierarchy and path searches.
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/Transform/Transform.h"

namespace
{
    // Each wrapper below resolves its receiver through this one function, so they all treat the
    // opaque handle alike. It hands back a reference, so the callers use the result without a null
    // test of their own.
    Transform& Receiver(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return ScriptingObjectOfType<Transform>(Marshalling::ToObject(self)).GetReference();
    }
}

// This is the same count that Transform_CUSTOM_GetChild checks an index against, so a loop from 0
// up to this value stays in range as long as the hierarchy does not change meanwhile.
int32_t Transform_Get_Custom_PropChildCount(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver(self).GetChildrenCount();
}

void Transform_CUSTOM_SetParent(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* parent,
                                ScriptingBool worldPositionStays)
{
    // The receiver is resolved first and by the strict route, while the parent goes through a
    // marshaller whose result is passed on as a pointer, because having no parent is a valid
    // request.
    Transform& transform = Receiver(self);
    // The parent is taken without a check: a null or destroyed one means none.
    Marshalling::ReadOnlyZeltoObjectMarshaller<Transform> parent_;
    parent_ = parent;
    // The script boolean is an integer type, so it is compared with zero: any non-zero value
    // counts as true.
    SetParent(transform, parent_.GetNative(), worldPositionStays != 0);
}

void Transform_CUSTOM_TransformDirection_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& direction, Vector3f& result)
{
    result = Receiver(self).TransformDirection(direction);
}

void Transform_CUSTOM_TransformPoint_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& point, Vector3f& result)
{
    result = Receiver(self).TransformPoint(point);
}

void Transform_CUSTOM_get_localPosition_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector3f& result)
{
    result = Receiver(self).GetLocalPosition();
}

void Transform_CUSTOM_get_localRotation_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Quaternionf& result)
{
    result = Receiver(self).GetLocalRotation();
}

void Transform_CUSTOM_get_localScale_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector3f& result)
{
    result = Receiver(self).GetLocalScale();
}

void Transform_CUSTOM_get_position_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector3f& result)
{
    result = Receiver(self).GetPosition();
}

void Transform_CUSTOM_get_rotation_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Quaternionf& result)
{
    result = Receiver(self).GetRotation();
}

void Transform_CUSTOM_set_localPosition_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& value)
{
    Receiver(self).SetLocalPosition(value);
}

void Transform_CUSTOM_set_localRotation_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Quaternionf& value)
{
    Receiver(self).SetLocalRotation(value);
}

void Transform_CUSTOM_set_localScale_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& value)
{
    Receiver(self).SetLocalScale(value);
}

void Transform_CUSTOM_set_position_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& value)
{
    Receiver(self).SetPosition(value);
}

void Transform_CUSTOM_set_rotation_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Quaternionf& value)
{
    Receiver(self).SetRotation(value);
}

ScriptingBackendNativeObjectPtrOpaque* Transform_CUSTOM_FindRelativeTransformWithPath(ScriptingBackendNativeObjectPtrOpaque* transform,
                                                                                     ScriptingBackendNativeStringPtrOpaque* path,
                                                                                     ScriptingBool activeOnly)
{
    Transform& root = Receiver(transform);
    Marshalling::StringMarshaller path_;
    // The marshaller is a named local so that the converted text outlives the search, which
    // receives only a raw character pointer into it.
    path_ = path;
    return ICallObjectResult(Transform::FindRelativeTransformWithPath(root, path_.GetString().c_str(), activeOnly != 0));
}

ScriptingBackendNativeObjectPtrOpaque* Transform_CUSTOM_GetChild(ScriptingBackendNativeObjectPtrOpaque* self, int32_t index)
{
    Transform& transform = Receiver(self);
    // With three children, indices 0 to 2 pass, while -1 and 3 raise the exception. A transform
    // without children rejects every index. GetChild takes the index as given, so this test has to
    // come before it and the raise must not return here.
    if (index < 0 || index >= transform.GetChildrenCount())
        scripting_raise_exception(Scripting::CreateZeltoException("Transform child out of bounds"));
    // GetChild yields a reference, so its address is taken to get the pointer that
    // ICallObjectResult turns into the handle for the script side.
    return ICallObjectResult(&transform.GetChild(index));
}
