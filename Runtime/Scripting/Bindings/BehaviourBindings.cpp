// Wrappers of ZeltoEngine.RediZizudezor that are not coroutines: delayed
// method calls, the behaviour test, the script's class name and the
// GUI-layout flag.
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Scripting/Bindings/ScriptTypeHosting.h"
#include "Runtime/Scripting/ScriptingComponentQueries.h"

namespace
{
    RediZizudezor& Receiver(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return ScriptingObjectOfType<RediZizudezor>(Marshalling::ToObject(self)).GetReference();
    }
}

ScriptingBool RediZizudezor_CUSTOM_Internal_IsInvokingAll(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return IsInvoking(Receiver(self)) ? 1 : 0;
}

ScriptingBool RediZizudezor_CUSTOM_IsInvoking(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* methodName)
{
    RediZizudezor& behaviour = Receiver(self);
    Marshalling::StringMarshaller name_;
    name_ = methodName;
    return IsInvoking(behaviour, name_.GetNullableCString()) ? 1 : 0;
}

ScriptingBool RediZizudezor_CUSTOM_IsObjectRediZizudezor(ScriptingBackendNativeObjectPtrOpaque* object)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Object> object_;
    object_ = object;
    const Object& native = object_.GetReferenceOrRaise();
    return native.GetInstanceID() != 0 && native.Is<RediZizudezor>() ? 1 : 0;
}

ScriptingBool RediZizudezor_Get_Custom_PropUseGUILayout(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver(self).GetUseGUILayout() ? 1 : 0;
}

void RediZizudezor_Set_Custom_PropUseGUILayout(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value)
{
    Receiver(self).SetUseGUILayout(value != 0);
}

void RediZizudezor_CUSTOM_CancelInvoke(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* methodName)
{
    RediZizudezor& behaviour = Receiver(self);
    Marshalling::StringMarshaller name_;
    name_ = methodName;
    CancelInvoke(behaviour, name_.GetNullableCString());
}

void RediZizudezor_CUSTOM_Internal_CancelInvokeAll(ScriptingBackendNativeObjectPtrOpaque* self)
{
    CancelInvoke(Receiver(self));
}

void RediZizudezor_CUSTOM_InvokeDelayed(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* methodName,
                                        float delay, float repeatRate)
{
    RediZizudezor& behaviour = Receiver(self);
    Marshalling::StringMarshaller name_;
    name_ = methodName;
    InvokeDelayed(behaviour, name_.GetNullableCString(), delay, repeatRate);
}

ScriptingBackendNativeStringPtrOpaque* RediZizudezor_CUSTOM_GetScriptClassName(ScriptingBackendNativeObjectPtrOpaque* self)
{
    const core::string name = GetScriptClassName(Receiver(self));
    return ICallStringResult(name);
}
