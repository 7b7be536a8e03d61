/*
 * Carries a host message's value into the script runtime and calls the named method on the
 * target's scripts. The value is first turned into a script object, then passed on, and the result
 * of that call goes back to the caller unchanged. Installing and uninstalling swap the one send
 * function that WebScripting holds.
 */
#include "PlatformDependent/CommonWebPlugin/ScriptMessageSend.h"

#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingBackend.h"

namespace
{
    // T must have the size and layout of the named System class, since the value is written
    // straight into the boxed object's storage: int32_t for Int32, float for Single.
    template<class T>
    ScriptingObjectPtr Box(const char* className, T value)
    {
        ScriptingClassPtr klass = scripting_class_from_name(scripting_get_corlib(), "System", className);
        // Without the class the message is still sent, but with no argument.
        if (klass == nullptr)
            return nullptr;
        ScriptingObjectPtr boxed = scripting_object_new(klass);
        *static_cast<T*>(scripting_object_unbox(boxed)) = value;
        return boxed;
    }

    ScriptingObjectPtr ToScriptArgument(const VariantValue& value)
    {
        switch (value.GetType())
        {
            case VariantValue::kString:
                return reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(value.GetString().c_str()));
            case VariantValue::kInt:
                return Box<int32_t>("Int32", value.GetInt());
            case VariantValue::kFloat:
                return Box<float>("Single", value.GetFloat());
            default:
                return nullptr;
        }
    }
}

bool SendScriptMessage(GameObject& target, const char* methodName, const VariantValue& argument)
{
    return ScriptMessages::SendToGameObject(target, methodName, ToScriptArgument(argument));
}

void InstallScriptMessageSend()
{
    WebScripting::SetScriptMessageSend(&SendScriptMessage);
}

void UninstallScriptMessageSend()
{
    // Leaves a send function installed by someone else in place.
    ScriptMessageSendFunction* previous = WebScripting::SetScriptMessageSend(nullptr);
    // Setting a send function is the only way used here to learn the current one, so it is cleared
    // first and put back if it was not ours.
    if (previous != &SendScriptMessage)
        WebScripting::SetScriptMessageSend(previous);
}
