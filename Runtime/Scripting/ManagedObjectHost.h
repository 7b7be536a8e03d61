#pragma once
// The script half of a script-hosting object, as the component queries, the
// object searches and the execution order see it.
//
// An object whose native type carries ManagedObjectHostAttribute (a
// behaviour script component, or a scriptable object) keeps its script
// class, script cache and script instance in its script reference. The code
// that owns that reference installs these hooks once at class
// initialisation; until it does, no object answers as hosting a script: no
// class, no live instance, script type -1, execution order 0, no message
// receiver.
//
// Threads: main thread; the hooks are installed before any scene loads.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class Object;
namespace Zelto { class Type; }

struct ManagedObjectHostHooks
{
    // The exact native type of behaviour script components: messages go only
    // to components of this type.
    const Zelto::Type* scriptBehaviourType = nullptr;
    // The script class of the host's script reference, or null.
    ScriptingClassPtr (*getScriptClass)(Object& host) = nullptr;
    // Whether the host's script instance exists.
    bool (*hasLiveInstance)(Object& host) = nullptr;
    // The script cache's script type; -1 without a cache.
    int32_t (*getScriptType)(Object& host) = nullptr;
    // The script cache's execution order; 0 without a cache.
    int32_t (*getExecutionOrder)(Object& host) = nullptr;
    // Finds the named method on the host's script class and calls it with
    // the argument (null: no argument); a method returning an iterator starts
    // as a coroutine. False when the class has no such method.
    bool (*invokeMessage)(Object& host, const char* methodName, ScriptingObjectPtr argument) = nullptr;
    // Calls the named method through the script reference, exception logged.
    void (*callMethod)(Object& host, const char* methodName) = nullptr;
    // Gives a host without a script instance yet the script class and
    // creates its instance. False, with the reason in *error (which may be
    // null), when the host cannot take the class (no host, a class it does
    // not host, an abstract or generic class); nothing is logged.
    bool (*setScriptClass)(Object& host, ScriptingClassPtr klass, core::string* error) = nullptr;
};

namespace ManagedObjectHost
{
    // The hooks are copied; null restores "no host anywhere".
    void SetHooks(const ManagedObjectHostHooks* hooks);
    const ManagedObjectHostHooks& GetHooks();

    // Whether objects of the type can host a script (the type attribute).
    bool IsHostType(const Zelto::Type* type);
    // The object when it can host a script, else null.
    Object* ReinterpretCast(Object* object);

    ScriptingClassPtr GetScriptClass(Object& host);
    bool HasLiveInstance(Object& host);
    int32_t GetScriptType(Object& host);
    int32_t GetExecutionOrder(Object& host);
    // Whether the component is exactly a behaviour script with a live instance.
    bool IsLiveScriptBehaviour(Object& component);
    bool InvokeMessage(Object& host, const char* methodName, ScriptingObjectPtr argument);
    void CallMethod(Object& host, const char* methodName);
    // False with a reason when no hook is installed.
    bool SetScriptClass(Object& host, ScriptingClassPtr klass, core::string* error);
}
