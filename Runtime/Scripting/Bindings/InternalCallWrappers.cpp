/*
 * Lets script code switch a behaviour on or off and read or write an object's name, each call
 * unwrapping its receiver before the engine object is touched.
 */
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/GameCode/Behaviour.h"

void Behaviour_Set_Custom_PropEnabled(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value)
{
    Marshalling::ZeltoObjectMarshaller<Behaviour> self_;
    self_ = self;
    // Any non-zero byte counts as true, so 2 enables just as 1 does.
    self_.GetReferenceOrRaise().SetEnabled(value != 0);
}

ScriptingBackendNativeStringPtrOpaque* Object_CUSTOM_GetName(ScriptingBackendNativeObjectPtrOpaque* object)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Object> object_;
    object_ = object;
    const char* name = object_.GetReferenceOrRaise().GetName();
    return ICallStringResult(name);
}

void Object_CUSTOM_SetName(ScriptingBackendNativeObjectPtrOpaque* object, ScriptingBackendNativeStringPtrOpaque* name)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Object> object_;
    Marshalling::StringMarshaller name_;
    object_ = object;
    name_ = name;
    // Resolved ahead of GetString, so a bad receiver raises before the name is converted.
    Object& native = object_.GetReferenceOrRaise();
    // Passed as a C string: a name with an embedded null character is cut there.
    native.SetName(name_.GetString().c_str());
}
