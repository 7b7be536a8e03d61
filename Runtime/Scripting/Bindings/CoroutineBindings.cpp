// Wrappers of the coroutine calls of ZeltoEngine.RediZizudezor and of
// ZeltoEngine.Coroutine: starting by method name or by iterator, the four
// ways of stopping, and the script object's finaliser handing the native
// record back.
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/RediZizudezor.h"

namespace
{
    RediZizudezor& Receiver(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return ScriptingObjectOfType<RediZizudezor>(Marshalling::ToObject(self)).GetReference();
    }
}

ScriptingBackendNativeObjectPtrOpaque* RediZizudezor_CUSTOM_StartCoroutineManaged(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                                 ScriptingBackendNativeStringPtrOpaque* methodName,
                                                                                 ScriptingBackendNativeObjectPtrOpaque* argument)
{
    RediZizudezor& behaviour = Receiver(self);
    Marshalling::StringMarshaller name_;
    name_ = methodName;
    return Marshalling::ToOpaque(CoroutineBehaviour::StartCoroutineManaged(behaviour, name_.GetNullableCString(), Marshalling::ToObject(argument)));
}

ScriptingBackendNativeObjectPtrOpaque* RediZizudezor_CUSTOM_StartCoroutineManaged2(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                                  ScriptingBackendNativeObjectPtrOpaque* iterator)
{
    RediZizudezor& behaviour = Receiver(self);
    return Marshalling::ToOpaque(CoroutineBehaviour::StartCoroutineManaged2(behaviour, Marshalling::ToObject(iterator)));
}

void RediZizudezor_CUSTOM_StopCoroutine(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* methodName)
{
    RediZizudezor& behaviour = Receiver(self);
    Marshalling::StringMarshaller name_;
    name_ = methodName;
    CoroutineBehaviour::StopCoroutine(behaviour, name_.GetNullableCString());
}

void RediZizudezor_CUSTOM_StopCoroutineFromEnumeratorManaged(ScriptingBackendNativeObjectPtrOpaque* self,
                                                            ScriptingBackendNativeObjectPtrOpaque* iterator)
{
    CoroutineBehaviour::StopCoroutineFromEnumeratorManaged(Receiver(self), Marshalling::ToObject(iterator));
}

void RediZizudezor_CUSTOM_StopCoroutineManaged(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* coroutine)
{
    RediZizudezor& behaviour = Receiver(self);
    // Only a ZeltoEngine.Coroutine object gives a record; anything else is
    // treated as no coroutine rather than read as one.
    CoroutineBehaviour::StopCoroutineManaged(behaviour, Coroutine::FromManagedWrapper(Marshalling::ToObject(coroutine)));
}

void RediZizudezor_CUSTOM_StopAllCoroutines(ScriptingBackendNativeObjectPtrOpaque* self)
{
    CoroutineBehaviour::StopAllCoroutines(Receiver(self));
}

void Coroutine_CUSTOM_ReleaseCoroutine(void* coroutine)
{
    Coroutine::CleanupCoroutineGC(static_cast<Coroutine*>(coroutine));
}
