#pragma once
// The internal-call wrappers written so far, named as the list names them:
// `<Class>_CUSTOM_<Method>` for methods, `<Class>_Get_Custom_Prop<Name>` and
// `<Class>_Set_Custom_Prop<Name>` for property accessors that do not travel
// by address. Each follows the wrapper shape of Marshalling.h: receiver
// check first (a null or destroyed receiver raises NullReferenceException
// with an empty message and changes nothing), strings converted only when
// used, results converted back; failures are raised, never logged.
#include "Runtime/Scripting/Bindings/Marshalling.h"

// ZeltoEngine.Behaviour::set_enabled(System.Boolean)
void Behaviour_Set_Custom_PropEnabled(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value);
// ZeltoEngine.Object::GetName(ZeltoEngine.Object)
ScriptingBackendNativeStringPtrOpaque* Object_CUSTOM_GetName(ScriptingBackendNativeObjectPtrOpaque* object);
// ZeltoEngine.Object::SetName(ZeltoEngine.Object,System.String): a null
// name sets the empty name.
void Object_CUSTOM_SetName(ScriptingBackendNativeObjectPtrOpaque* object, ScriptingBackendNativeStringPtrOpaque* name);
