// Script messages of behaviours: the catch-all engine-message handler, the
// supported-message mask, and calls by name with one checked argument.
#include "Runtime/Mono/ScriptMessages.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <limits>

namespace
{
    // The element type of a class (its type's code).
    int ElementTypeOf(ScriptingClassPtr klass)
    {
        // A null class gives 0, which equals none of the ElementType codes, so later comparisons
        // with those codes fail.
        return klass != nullptr ? scripting_type_get_type(scripting_class_get_type(klass)) : 0;
    }

    // Truncation toward zero that stays defined outside the int range: NaN
    // gives 0 and out-of-range values the nearest limit.
    int32_t TruncateToInt32(double value)
    {
        // NaN compares false with both limits below and would reach the cast, where converting it
        // to an integer is undefined.
        if (std::isnan(value))
            return 0;
        // Both int32 limits are exact as doubles, so these comparisons do not round. For example
        // 3e9 returns 2147483647, while -2.9 passes both tests and the cast gives -2.
        if (value <= double(std::numeric_limits<int32_t>::min()))
            return std::numeric_limits<int32_t>::min();
        if (value >= double(std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(value);
    }

    // The count 3 matches the instance, method name and argument that the fallback call adds. Null
    // comes back when either the class or such a method cannot be found, and the caller has to
    // test for it.
    ScriptingMethodPtr InvokeMemberMethod()
    {
        ScriptingClassPtr setup = scripting_class_from_fullname("ZeltoEngine.CoreModule.dll", "ZeltoEngine", "SetupCoroutine");
        return setup != nullptr ? scripting_class_get_method_from_name(setup, "InvokeMember", 3) : nullptr;
    }
}

// Expects a non-null argument, since its class decides the conversion; the checked call turns null
// away beforehand. Nothing is invoked here. A false result leaves the argument list untouched, so
// the caller can still choose another way to make the call.
bool ScriptMessages::AddConvertedArgument(ScriptingTypePtr parameter, ScriptingObjectPtr argument, ScriptingArguments& arguments,
                                          ConvertedValue& storage)
{
    ScriptingClassPtr argumentClass = scripting_object_get_class(argument);
    const int argumentType = ElementTypeOf(argumentClass);
    const int parameterType = scripting_type_get_type(parameter);
    // The range test covers every code from 0x02 to 0x0D, including integer types that have no
    // enumerator here. Those are accepted only by the exact match below.
    if (parameterType >= ScriptMessages::kBoolean && parameterType <= ScriptMessages::kDouble)
    {
        if (argumentType == parameterType)
        {
            arguments.AddStruct(scripting_object_unbox(argument));
            return true;
        }
        const void* value = scripting_object_unbox(argument);
        // Just these three source types are converted. A boxed int64 for an int32 parameter, for
        // instance, sets none of the flags and ends at the false return. The flags also ensure
        // that value is read through a pointer of its real type.
        const bool fromFloat = argumentType == ScriptMessages::kSingle, fromDouble = argumentType == ScriptMessages::kDouble,
                   fromInt = argumentType == ScriptMessages::kInt32;
        if (parameterType == ScriptMessages::kDouble && (fromFloat || fromInt))
        {
            storage.doubleValue = fromFloat ? *static_cast<const float*>(value) : *static_cast<const int32_t*>(value);
            // The address handed over is that of the caller's storage, because the call happens
            // after this function has returned and a local variable would be gone by then.
            arguments.AddStruct(&storage.doubleValue);
            return true;
        }
        if (parameterType == ScriptMessages::kSingle && (fromDouble || fromInt))
        {
            storage.floatValue = fromDouble ? float(*static_cast<const double*>(value)) : float(*static_cast<const int32_t*>(value));
            arguments.AddStruct(&storage.floatValue);
            return true;
        }
        if (parameterType == ScriptMessages::kInt32 && (fromDouble || fromFloat))
        {
            // A float is widened to double first, which loses nothing, so one helper serves both
            // sources: 3.9 becomes 3, -3.9 becomes -3 and 1e10 becomes 2147483647.
            storage.intValue = TruncateToInt32(fromDouble ? *static_cast<const double*>(value) : *static_cast<const float*>(value));
            arguments.AddStruct(&storage.intValue);
            return true;
        }
        return false;
    }
    ScriptingClassPtr parameterClass = scripting_type_get_class_or_element_class(parameter);
    switch (parameterType)
    {
        case ScriptMessages::kString:
            if (argumentType != ScriptMessages::kString)
                return false;
            arguments.AddObject(argument);
            return true;
        // A boxed number stays boxed here: the object itself is passed, not the value inside it.
        case ScriptMessages::kObject:
            arguments.AddObject(argument);
            return true;
        // The class must be identical because the callee reads the raw bytes by its own
        // parameter's layout, and another struct's bytes would be misread.
        case ScriptMessages::kValueType:
            if (argumentClass != parameterClass)
                return false;
            arguments.AddStruct(scripting_object_unbox(argument));
            return true;
        // The argument's class comes first and the parameter's second: a derived object fits a
        // base parameter, but not the reverse.
        case ScriptMessages::kClass:
            if (!scripting_class_has_parent(argumentClass, parameterClass))
                return false;
            arguments.AddObject(argument);
            return true;
        // Parameters with any other code, such as arrays, are left to the reflection fallback.
        default:
            return false;
    }
}

// A null result is ambiguous: the method may have returned nothing, thrown, or not been called
// because the arguments were refused. Only a throw sets the exception; a refusal is logged here
// and leaves it as it was.
ScriptingObjectPtr RediZizudezor::InvokeMethodOrCoroutineChecked(ScriptingMethodPtr method, ScriptingObjectPtr argument,
                                                                 ScriptingExceptionPtr* exception)
{
    const int parameterCount = scripting_method_get_argument_count(method);
    ScriptingInvocation invocation(GetInstance(), method);
    // The exception goes back to the caller, and the overload without an exception parameter logs
    // it itself, so logging here as well would report it twice.
    invocation.SetLogException(false);
    invocation.SetContextInstanceID(GetInstanceID());
    // This comes before any look at the argument, so a method without parameters runs even when
    // one was supplied, and the argument is dropped.
    if (parameterCount == 0)
        return invocation.Invoke(exception);

    const char* methodName = scripting_method_get_name(method);
    const char* className = GetScriptCache() != nullptr ? scripting_class_get_name(GetScriptCache()->GetClass()) : "";
    // Every format receives both the name and the count. The formats for 'in', 'out' and 'ref' use
    // only the name, and snprintf ignores the surplus value, hence the 0 they pass.
    const auto refuse = [&](const char* format, int count) -> ScriptingObjectPtr {
        char reason[1024];
        snprintf(reason, sizeof(reason), format, methodName, count);
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Failed to call function %s of class %s\n%s", methodName,
                                   className, reason);
        return nullptr;
    };
    // Null means that no argument was given, so a method with one reference parameter cannot be
    // called with null this way. Returning here also keeps null out of the class lookup in the
    // conversion.
    if (argument == nullptr)
        return refuse("Calling function %s with no parameters but the function requires %d.", parameterCount);
    if (parameterCount != 1)
        return refuse("Calling function %s with 1 parameter but the function requires %d.", parameterCount);
    ScriptingTypePtr parameter = scripting_method_get_nth_argumenttype(method, 0);
    // An 'in' or 'out' parameter is also passed by reference, so both are tested before the
    // general by-reference case; otherwise they would be reported as 'ref'.
    if (scripting_type_is_in(parameter))
        return refuse("Calling function %s with 'in' parameter is not supported.", 0);
    if (scripting_type_is_out(parameter))
        return refuse("Calling function %s with 'out' parameter is not supported.", 0);
    if (scripting_type_is_byref(parameter))
        return refuse("Calling function %s with 'ref' parameter is not supported.", 0);

    // Declared in the same scope as the Invoke below, so a converted number is still there while
    // the method runs.
    ScriptMessages::ConvertedValue storage;
    if (ScriptMessages::AddConvertedArgument(parameter, argument, invocation.Arguments(), storage))
        return invocation.Invoke(exception);

    // No conversion of ours fits: the script side's reflection decides.
    ScriptingMethodPtr invokeMember = InvokeMemberMethod();
    if (invokeMember == nullptr)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "Failed to call function %s of class %s\nThe core module has no ZeltoEngine.SetupCoroutine.InvokeMember to "
                                   "convert the argument.",
                                   methodName, className);
        return nullptr;
    }
    // A second invocation is built without an instance; the behaviour's instance travels as the
    // first argument instead. The first invocation is simply abandoned, with no argument added to
    // it.
    ScriptingInvocation member(invokeMember);
    member.SetLogException(false);
    member.SetContextInstanceID(GetInstanceID());
    member.Arguments().AddObject(GetInstance());
    member.Arguments().AddString(methodName);
    member.Arguments().AddObject(argument);
    return member.Invoke(exception);
}

Coroutine* RediZizudezor::InvokeMethodOrCoroutineChecked(ScriptingMethodPtr method, ScriptingObjectPtr argument)
{
    // Read before the call because the script may destroy this behaviour; afterwards the ID can
    // still be used for logging and for the liveness check without touching the object.
    const int32_t id = GetInstanceID();
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr result = InvokeMethodOrCoroutineChecked(method, argument, &exception);
    if (!exception.IsNull())
    {
        Scripting::LogException(exception, id, nullptr, true);
        return nullptr;
    }
    // A method that destroyed its behaviour starts nothing on it.
    if (result == nullptr || !IsAliveAndValid(id))
        return nullptr;
    return ScriptMessages::HandleCoroutineReturnValue(*this, method, result);
}

void RediZizudezor::HandleNotifications(void* receiver, int messageIndex, MessageData& data)
{
    // The receiver has to be an Object pointer stored as void, so it is cast back to Object first
    // and only then down to the component type.
    RediZizudezor& self = *static_cast<RediZizudezor*>(static_cast<Object*>(receiver));
    if (!self.HasInstance())
        return;
    // Message slots follow the fixed method slots, so message index 5 is found at kMethodSlotCount
    // + 5.
    ScriptingMethodPtr method = self.GetScriptCache()->GetMethod(kMethodSlotCount + messageIndex);
    if (method == nullptr)
        return;
    const MessageIdentifier* message = MessageHandler::Get().MessageIDToMessageIdentifier(messageIndex);
    // A disabled component drops only messages marked kEnabledOnly; others still reach the script,
    // as does a message whose identifier is not found.
    if (!self.GetEnabled() && message != nullptr && (message->GetOptions() & MessageIdentifier::kEnabledOnly) != 0)
        return;

    ScriptingInvocation invocation(self.GetInstance(), method);
    invocation.SetContextInstanceID(self.GetInstanceID());
    ScriptingArguments& arguments = invocation.Arguments();
    const char* typeName = data.type != nullptr ? data.type->GetName() : nullptr;
    // A message without a type, or whose type has no name, adds no argument.
    if (typeName == nullptr)
    {
    }
    else if (std::strcmp(typeName, "int") == 0)
        arguments.AddInt(data.data.intValue);
    else if (std::strcmp(typeName, "float") == 0)
        arguments.AddFloat(data.data.floatValue);
    else if (std::strcmp(typeName, "bool") == 0)
        arguments.AddBoolean(data.data.boolValue);
    else if (std::strcmp(typeName, "Collision") == 0 || std::strcmp(typeName, "Collision2D") == 0)
    {
        // The physics modules make these; none is registered in this build.
        return;
    }
    else if (std::strcmp(typeName, "MonoObject") == 0)
    {
        ScriptingObjectPtr object = data.scriptObject;
        // A null object skips the class check and is passed on as null. A method without
        // parameters skips it too, as the value is removed before the call.
        if (object != nullptr && scripting_method_get_argument_count(method) > 0)
        {
            ScriptingClassPtr expected = scripting_type_get_class_or_element_class(scripting_method_get_nth_argumenttype(method, 0));
            ScriptingClassPtr actual = scripting_object_get_class(object);
            // The object's class must be the parameter's class or derive from it; a mismatch is
            // logged and the method is not called.
            if (expected != nullptr && !scripting_class_has_parent(actual, expected))
            {
                DebugStringToFileFormatted(kError, __FILE__, __LINE__, self.GetInstanceID(),
                                           "%s couldn't be called because the expected parameter %s doesn't match %s.",
                                           scripting_method_get_name(method), scripting_class_get_name(expected),
                                           scripting_class_get_name(actual));
                return;
            }
        }
        arguments.AddObject(object);
    }
    else
        arguments.AddObject(Scripting::ScriptingWrapperFor(data.data.object));
    // A method without parameters ignores the message's value.
    invocation.AdjustArgumentsToMatchMethod();

    const int32_t id = self.GetInstanceID();
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr result = invocation.Invoke(&exception);
    // The liveness check uses the ID saved before the call and must precede any use of self, which
    // may refer to a freed object by now.
    if (result != nullptr && exception.IsNull() && IsAliveAndValid(id))
        ScriptMessages::HandleCoroutineReturnValue(self, method, result);
}

// Looks up the same slot as the handler but ignores the enabled state, so it can answer true for a
// message the handler then drops on a disabled component.
bool RediZizudezor::CanHandleNotifications(void* receiver, int messageIndex, MessageData&)
{
    RediZizudezor& self = *static_cast<RediZizudezor*>(static_cast<Object*>(receiver));
    return self.HasInstance() && self.GetScriptCache()->GetMethod(kMethodSlotCount + messageIndex) != nullptr;
}

uint32_t RediZizudezor::CalculateSupportedMessages()
{
    if (!HasInstance())
        return 0;
    uint32_t mask = 0;
    const dynamic_array<MessageIdentifier*>& messages = GetRegisteredMessages();
    const int optimized = GetOptimizedMessageCount();
    // The loop is bounded by the optimized count and by the list size, so a count larger than the
    // list reads nothing past its end.
    for (int i = 0; i < optimized && size_t(i) < messages.size(); ++i)
    {
        const int options = messages[i]->GetOptions();
        // A bit is set only for an optimized message that scripts receive and this class
        // implements. The bit number is the message ID modulo 32: ID 35 sets bit 3, adding 8 to
        // the mask.
        if ((options & MessageIdentifier::kScriptsReceive) != 0 && GetScriptCache()->GetMethod(kMethodSlotCount + i) != nullptr &&
            (options & MessageIdentifier::kOptimized) != 0)
            mask |= 1u << (messages[i]->GetMessageID() % 32);
    }
    return mask;
}

Coroutine* ScriptMessages::HandleCoroutineReturnValue(RediZizudezor& behaviour, ScriptingMethodPtr method, ScriptingObjectPtr result)
{
    const RediZizudezorCoroutineHooks* hooks = GetRediZizudezorCoroutineHooks();
    if (result == nullptr || hooks == nullptr || hooks->handleReturnValue == nullptr)
        return nullptr;
    return hooks->handleReturnValue(behaviour, method, result);
}

bool ScriptMessages::SendToGameObject(GameObject& target, const char* methodName, ScriptingObjectPtr argument)
{
    bool received = false;
    // The component count is read again on each turn, because a called script may add or remove
    // components.
    for (int i = 0; i < target.GetComponentCount(); ++i)
    {
        Zelto::Component& component = target.GetComponentAtIndex(i);
        if (!component.Is<RediZizudezor>())
            continue;
        RediZizudezor& behaviour = static_cast<RediZizudezor&>(component);
        if (behaviour.GetInstance() == nullptr || behaviour.GetScriptCache() == nullptr)
            continue;
        ScriptingMethodPtr method = scripting_class_get_method_from_name_filter(behaviour.GetScriptCache()->GetClass(), methodName, -1,
                                                                                kScriptingMethodInstanceOnly, nullptr);
        if (method == nullptr)
            continue;
        // Set before the call, so the result says that a method of that name was found, even when
        // the checked call refuses the argument or the method throws.
        received = true;
        // The ID is taken before the call; the test afterwards compares only pointers and does not
        // read the possibly freed game object.
        const int32_t targetID = target.GetInstanceID();
        // This overload logs a script exception instead of passing it on, so a receiver that
        // throws does not keep later components from being called.
        behaviour.InvokeMethodOrCoroutineChecked(method, argument);
        // A receiver that destroyed the game object ends the walk.
        if (Object::IDToPointer(targetID) != &target)
            break;
    }
    return received;
}
