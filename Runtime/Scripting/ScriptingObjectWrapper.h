#pragma once
// Engine objects and their script wrappers.
//
// Every engine object that script code can see has one wrapper: a script
// object of a class derived from ZeltoEngine.Object whose first field,
// m_CachedPtr, points at the engine object (null once it is destroyed). The
// engine object holds its wrapper through a strong, pinned collector handle,
// so the wrapper lives as long as the engine object. A wrapper is made on
// first demand from the wrapper class of the object's native type, and the
// link is made under the object-creation lock, so two threads racing for the
// wrapper of one object both end with the same one.
//
// Threads: the main thread, or one inside ScopedThreadAttach.
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class Object;
namespace Zelto { class Type; }

namespace Scripting
{
    // m_CachedPtr of the wrapper; null for a null wrapper.
    Object* GetCachedPtrFromScriptingWrapper(ScriptingObjectPtr wrapper);
    // The wrapper must not be null.
    void SetCachedPtrOnScriptingWrapper(ScriptingObjectPtr wrapper, Object* object);

    // The object's wrapper, made and linked when it has none. Null for a null
    // object, for a scripted object without a live script instance, and for
    // an object whose type has no wrapper class (not logged).
    ScriptingObjectPtr ScriptingWrapperFor(Object* object);
    // The wrapper class of the type, else of its nearest base type that has
    // one below Object; null when none.
    ScriptingClassPtr ScriptingWrapperClassForNativeType(const Zelto::Type* type);
    // Records the wrapper class of a native type (null clears it). Filled
    // when the script classes are resolved at start-up.
    void SetScriptingWrapperClassForNativeType(const Zelto::Type* type, ScriptingClassPtr klass);
    void ClearScriptingWrapperClasses();

    // Links the wrapper to the object unless the object already has a live
    // wrapper; returns the wrapper linked afterwards.
    ScriptingObjectPtr ConnectScriptingWrapperToObject(ScriptingObjectPtr wrapper, Object* object);
    // The instance ID behind the wrapper; 0 for a null or unlinked wrapper.
    int32_t GetInstanceIDFor(ScriptingObjectPtr wrapper);
    // Null for 0; otherwise the wrapper of the object the ID resolves to
    // (loading it when needed).
    ScriptingObjectPtr GetScriptingWrapperForInstanceID(int32_t instanceID);
    // The native type hosting objects of a script class, or null: for a
    // class derived from ZeltoEngine.RediZizudezor or ScriptableObject the
    // native RediZizudezor, else the native type named like the class or its
    // nearest base class; null outside ZeltoEngine.Object.
    const Zelto::Type* GetTypeFromScriptingClass(ScriptingClassPtr klass);
    // The class is nameSpace.name (a non-null class).
    bool IsNamed(ScriptingClassPtr klass, const char* nameSpace, const char* name);
    // The class or one of its base classes is nameSpace.name; false for null.
    bool DerivesFromNamed(ScriptingClassPtr klass, const char* nameSpace, const char* name);
}

// A new object of the class, no constructor run, linked to the engine object;
// returns the wrapper the link keeps (an already linked live wrapper wins).
ScriptingObjectPtr scripting_zelto_engine_object_new(ScriptingClassPtr klass, Object* object);
// The same, then the default constructor (an exception goes to the slot).
ScriptingObjectPtr scripting_zelto_engine_object_new_and_invoke_default_constructor(ScriptingClassPtr klass, Object* object,
                                                                                    ScriptingExceptionPtr* exception);
