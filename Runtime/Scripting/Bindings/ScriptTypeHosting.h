#pragma once
// Engine objects made for a script type: a component added to a game object
// by the script type it is asked for, and scriptable objects created from
// script code. A script class derived from ZeltoEngine.RediZizudezor or
// ZeltoEngine.ScriptableObject is hosted by a native RediZizudezor whose
// script class is set (which creates its script instance); any other engine
// class stands for the native type of the same name.
//
// Failures are logged (naming the game object where there is one) and
// answered with null; nothing here raises into script code.
// Threads: main thread.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class GameObject;
class RediZizudezor;

// Adds the component the type asks for and returns its script wrapper:
// for a behaviour script class, a RediZizudezor with that class (the class
// gets a runtime script asset first unless it has one); for an engine
// component class, the native component of that name. Null after a log
// entry for a null type, the bare ZeltoEngine.RediZizudezor, a class that
// names no engine type, or an add the game object refuses.
ScriptingObjectPtr MonoAddComponentWithType(GameObject& gameObject, ScriptingSystemTypeObjectPtr type);

// The class name of the behaviour's script: from its script asset when that
// is loaded, else from its bound script class; empty when neither is known.
core::string GetScriptClassName(const RediZizudezor& behaviour);

namespace Scripting
{
    // A new scriptable object of the script type, without a game object,
    // with its script instance created; with applyDefaults it is reset and
    // awoken as created from code. Returns the script instance; null for a
    // null type or one that is not a concrete class derived from
    // ZeltoEngine.ScriptableObject (logged, nothing created).
    ScriptingObjectPtr CreateScriptableObjectWithType(ScriptingSystemTypeObjectPtr type, bool applyDefaults);

    // The engine side of a scriptable object made with `new` in script
    // code: warns that CreateInstance should be used, then gives the script
    // object a native RediZizudezor that adopts it as its instance. A null
    // or already linked script object is left alone; an object of a class
    // that is not a concrete scriptable object class is logged and left
    // unlinked.
    void CreateEngineScriptableObject(ScriptingObjectPtr wrapper);
}

// Reset, then SmartReset, then (awake true) the awakening of an object
// created from code: what a scriptable object made by script code gets.
void ResetAndApplyDefaultReferencesOnNewRediZizudezor(RediZizudezor& behaviour, bool awake);
