/*
 * Forwards questions about a script-hosting object to one process-wide table of function pointers,
 * and gives a fixed neutral answer wherever the needed pointer is null. Whether a type can host a
 * script is read from a type attribute instead, so that answer does not depend on the table being
 * filled. The forwarding functions do not test the object's type themselves.
 */
#include "Runtime/Scripting/ManagedObjectHost.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Type.h"

namespace
{
    ManagedObjectHostHooks s_Hooks;
}

void ManagedObjectHost::SetHooks(const ManagedObjectHostHooks* hooks)
{
    // Null assigns a default-built table whose members are all null, so later calls fall back to
    // their neutral answers.
    s_Hooks = hooks != nullptr ? *hooks : ManagedObjectHostHooks{};
}

const ManagedObjectHostHooks& ManagedObjectHost::GetHooks()
{
    return s_Hooks;
}

bool ManagedObjectHost::IsHostType(const Zelto::Type* type)
{
    return HasAttribute<ManagedObjectHostAttribute>(type);
}

Object* ManagedObjectHost::ReinterpretCast(Object* object)
{
    return object != nullptr && IsHostType(object->GetType()) ? object : nullptr;
}

ScriptingClassPtr ManagedObjectHost::GetScriptClass(Object& host)
{
    return s_Hooks.getScriptClass != nullptr ? s_Hooks.getScriptClass(host) : nullptr;
}

bool ManagedObjectHost::HasLiveInstance(Object& host)
{
    return s_Hooks.hasLiveInstance != nullptr && s_Hooks.hasLiveInstance(host);
}

int32_t ManagedObjectHost::GetScriptType(Object& host)
{
    return s_Hooks.getScriptType != nullptr ? s_Hooks.getScriptType(host) : -1;
}

int32_t ManagedObjectHost::GetExecutionOrder(Object& host)
{
    return s_Hooks.getExecutionOrder != nullptr ? s_Hooks.getExecutionOrder(host) : 0;
}

bool ManagedObjectHost::IsLiveScriptBehaviour(Object& component)
{
    // Compares type pointers for equality, so a type derived from the behaviour type does not
    // match.
    return s_Hooks.scriptBehaviourType != nullptr && component.GetType() == s_Hooks.scriptBehaviourType &&
           HasLiveInstance(component);
}

bool ManagedObjectHost::InvokeMessage(Object& host, const char* methodName, ScriptingObjectPtr argument)
{
    return s_Hooks.invokeMessage != nullptr && s_Hooks.invokeMessage(host, methodName, argument);
}

void ManagedObjectHost::CallMethod(Object& host, const char* methodName)
{
    if (s_Hooks.callMethod != nullptr)
        s_Hooks.callMethod(host, methodName);
}

bool ManagedObjectHost::SetScriptClass(Object& host, ScriptingClassPtr klass, core::string* error)
{
    if (s_Hooks.setScriptClass != nullptr)
        return s_Hooks.setScriptClass(host, klass, error);
    // Written only when no hook is installed; otherwise the hook alone fills error.
    if (error != nullptr)
        *error = "Can't add a script: script components are not available.";
    return false;
}
